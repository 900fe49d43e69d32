// The program's one window, as native Win32 windows: the form and its
// controls laid out as the form resource places them.
#pragma once

#include "Canvas.h"
#include "Delivery.h"
#include "PaintBox.h"
#include "RefreshPacer.h"
#include "RunControl.h"
#include "StreamHealth.h"
#include "WindowText.h"

#include <windows.h>

#include <exception>
#include <string>
#include <vector>

// Child window identifiers.
enum : int {
    Panel1Id = 100,
    TestCheckId,
    Label1Id,
    BreakDetectEditId,
    ResultPaintId,
    ErrLabelId,
    HealthLabelId,
};

class TTrendWindow;

class TMainForm : private TDataReadySink, private TRunControlView, private TRefreshTimer {
public:
    // Creates the window and its controls, hidden, and runs FormCreate.
    explicit TMainForm(HINSTANCE Instance = GetModuleHandleW(nullptr));
    // Destroys the window, which runs FormDestroy.
    ~TMainForm();
    TMainForm(const TMainForm &) = delete;
    TMainForm &operator=(const TMainForm &) = delete;

    HWND Handle() const { return handle_; }

    HWND ErrLabel = nullptr;
    HWND Panel1 = nullptr;
    HWND TestCheck = nullptr;
    TPaintBox ResultPaint;
    HWND Label1 = nullptr;
    HWND BreakDetectEdit = nullptr;
    // Beyond the form: the stream's health under the Run box.
    HWND HealthLabel = nullptr;

    void FormCreate();
    void FormDestroy();
    void TestCheckClick();
    void ResultPaintPaint(TCanvas &Canvas, int Width, int Height);
    // The refresh: redraws the grid at once and shows the error list.
    void WMDataReady();

    // The trend window of Channel, opened if it is not open yet.
    TTrendWindow *ShowTrend(int Channel);
    const std::vector<TTrendWindow *> &TrendWindows() const { return trends_; }
    // Samples the stream's health and shows it (also every second while
    // Run is ticked).
    void UpdateHealth();

    // Shows the window with the focus on the Run box.
    void Show(int ShowCommand = SW_SHOWNORMAL);
    // Whether the window was asked to close; the message loop ends then.
    bool CloseRequested() const { return closeRequested_; }
    // The keys the window handles before dialog navigation sees them: Alt+R
    // and Alt+B anywhere, R and B alone while the focus is not in the edit
    // box (either case). True when Message was one of them.
    bool PreTranslateMessage(const MSG &Message);

    // The window's font ("MS Sans Serif", 8 points at the system resolution).
    HFONT Font() const { return font_; }
    int Dpi() const { return dpi_; }

private:
    static LRESULT CALLBACK FormProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
    static LRESULT CALLBACK PanelProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
    LRESULT WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
    void CreateControls(HINSTANCE Instance);
    void LayOut(int ClientWidth, int ClientHeight);
    LRESULT ControlColour(UINT Message, HDC Dc, HWND Control);
    void DrawLabel(const DRAWITEMSTRUCT &Item);
    void ToggleRun();
    void FocusThresholdEdit();

    void PostDataReady() override;

    bool RunTicked() override;
    std::string ThresholdText() override;
    void SetThresholdText(const std::string &Text) override;
    void LockThresholdEdit() override;
    void UnlockThresholdEdit() override;
    void SetErrorCaption(const std::string &Caption) override;
    void RefreshNow() override;

    // Redraws are paced to the screen: a notification less than a frame
    // after the last redraw began waits for a timer.
    void StartTimer(std::chrono::nanoseconds Delay) override;
    double ScreenRefreshRate() const;

    HWND handle_ = nullptr;
    HWND postTarget_ = nullptr;  // the window deliveries post to, read on their thread
    HFONT font_ = nullptr;
    int dpi_ = 96;
    bool thresholdLocked_ = false;
    bool closeRequested_ = false;
    HWND lastFocus_ = nullptr;
    std::wstring errCaption_;
    std::exception_ptr paintFailure_;
    HINSTANCE instance_ = nullptr;
    std::vector<TTrendWindow *> trends_;
    TStreamHealthMeter healthMeter_;
    bool stalled_ = false;
    TRefreshPacer pacer_{*this, [this] {
                             BeginRefresh();
                             WMDataReady();
                         }};
};

extern TMainForm *MainForm;

// The window's font description, for the grid's canvas.
TFont MainFormFontDescription();

// The application's message loop, until the form is closed; the exit code.
int RunMessageLoop(TMainForm &Form);
