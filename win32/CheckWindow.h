// The check window as a top-level window of the system, owned by the main
// window (closed with it): its controls placed from the shared layout at the
// window's resolution, the grid of verdicts drawn through the GDI canvas.
// It shows what TCheckWindowControl decides and passes its events there. It
// deletes itself when its window is destroyed.
#pragma once

#include "win32/Controls.h"
#include "window/MainController.h"
#include "win32/PaintBox.h"
#include "win32/Window.h"

#include <windows.h>

// Child window identifiers; the first ones in tab order.
enum : int {
    CheckLimitsLabelId = 200,
    CheckLimitsNameId,
    CheckChooseLimitsId,
    CheckLimitsErrorId,
    CheckDurationLabelId,
    CheckDurationEditId,
    CheckUntilStoppedId,
    CheckStartId,
    CheckStopId,
    CheckStatisticLabelId,
    CheckStatisticId,
    CheckElapsedId,
    CheckSaveReportId,
    CheckVerdictId,
    CheckGridId,
    CheckDetailId,
    // Added later, after the others, so that those keep their numbers (a
    // tool that drives the window finds its controls by them); the tab
    // order is the order the controls are made in.
    CheckMainsLabelId,
    CheckMainsId,
    CheckBuiltinId,
    CheckReferenceId,
    CheckReferenceNameId,
    CheckSerialLabelId,
    CheckSerialId,
    CheckPartLabelId,
    CheckPartId,
    CheckOperatorLabelId,
    CheckOperatorId,
    CheckResultsLabelId,
    CheckResultsId,
    CheckStationId,
    CheckStatusId,
};

class TCheckWindow final : public TWindow, public TCheckView {
public:
    // Opens the window as Opening says beside Owner, as the first trend
    // window would be; it tells Control as it goes.
    static TCheckWindow &Open(HWND Owner, const TCheckOpening &Opening, TCheckWindowControl &Control,
                              HINSTANCE Instance);

    // A check window's dialog keys (Tab between its controls, their
    // accelerators): true when Message was one of them and has been handled.
    static bool HandleDialogKeys(const MSG &Message);

    void Show(const TCheckWindowState &State) override;
    std::string DurationText() override;
    bool UntilStopped() override;
    int ShownStatistic() override;
    int MainsChoice() override;
    bool BuiltinRules() override;
    std::string SerialText() override;
    std::string PartText() override;
    std::string OperatorText() override;
    std::string ResultsText() override;
    void FocusSerial(bool Clear) override;
    void RedrawGrid() override;
    std::optional<std::filesystem::path> AskLimitsFile(const std::filesystem::path &Current) override;
    std::optional<std::filesystem::path> AskReferenceFile(const std::filesystem::path &Current) override;
    std::optional<std::filesystem::path> AskReportFile(const std::string &Suggested) override;
    void StartTimer(std::chrono::milliseconds Delay) override;
    void CancelTimer() override;
    void Raise() override;
    void Close() override;

    // Only as the window goes, or before it was made.
    ~TCheckWindow() override;

private:
    TCheckWindow(TCheckWindowControl &Control, std::string Results);
    LRESULT HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam) override;
    void DpiChanged() override;
    void CreateControls(HINSTANCE Instance);
    void LayOut(int ClientWidth, int ClientHeight);
    HBRUSH VerdictColours(HDC Dc) const;
    void ShowDetailScrollBar();
    // The focus, which was on Focus before the controls were enabled anew,
    // to the next control when Focus has just been disabled.
    void KeepFocusUsable(HWND Focus);

    TCheckWindowControl &control_;
    std::string firstResults_;  // the Results box's first text
    TControlsOf<TCheckLayout> controls_;
    TPaintBox grid_;
    HWND durationLabel_ = nullptr, limitsName_ = nullptr, chooseLimits_ = nullptr, limitsError_ = nullptr;
    HWND durationEdit_ = nullptr, untilStopped_ = nullptr, start_ = nullptr, stop_ = nullptr;
    HWND mains_ = nullptr, builtin_ = nullptr, reference_ = nullptr, referenceName_ = nullptr;
    HWND statistic_ = nullptr, elapsed_ = nullptr, saveReport_ = nullptr, verdict_ = nullptr, detail_ = nullptr;
    HWND serial_ = nullptr, part_ = nullptr, operator_ = nullptr, results_ = nullptr, station_ = nullptr;
    HWND status_ = nullptr;
    bool statusAlarm_ = false;
    TVerdictLook look_ = TVerdictLook::Plain;
    HBRUSH passBrush_ = nullptr, failBrush_ = nullptr;
    bool detailScrolls_ = false;
};
