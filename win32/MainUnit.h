// The program's one window, as native Win32 windows: the form and its
// controls laid out as the form resource places them, as the controller's
// view.
#pragma once

#include "display/Canvas.h"
#include "win32/Controls.h"
#include "window/MainController.h"
#include "win32/PaintBox.h"
#include "win32/Window.h"

#include <windows.h>

#include <exception>
#include <memory>
#include <string>

// Window message of the refresh notification (WM_USER + $99), both
// parameters 0.
inline constexpr UINT WM_DATAREADY = 0x0499;

// Child window identifiers.
enum : int {
    Panel1Id = 100,
    TestCheckId,
    Label1Id,
    BreakDetectEditId,
    ResultPaintId,
    ErrLabelId,
    HealthLabelId,
    RecordCheckId,
    CheckButtonId,
};

class TMainForm : public TWindow {
public:
    // Creates the window and its controls, hidden, and runs FormCreate.
    // Options: the program's (TProgramOptions), for its check window.
    explicit TMainForm(HINSTANCE Instance = GetModuleHandleW(nullptr), const TProgramOptions &Options = {});
    // Destroys the window, which runs FormDestroy.
    ~TMainForm() override;

    HWND ErrLabel = nullptr;
    HWND Panel1 = nullptr;
    HWND TestCheck = nullptr;
    TPaintBox ResultPaint;
    HWND Label1 = nullptr;
    HWND BreakDetectEdit = nullptr;
    // Beyond the form, under the Run box: the stream's health, the
    // "Chec&k..." button and the "Re&cord" box.
    HWND HealthLabel = nullptr;
    HWND CheckButton = nullptr;
    HWND RecordCheck = nullptr;

    void ResultPaintPaint(TCanvas &Canvas, int Width, int Height);

    // What the window does: the Run click (TestCheckClick), the refresh
    // (WMDataReady), creation and destruction (FormCreate, FormDestroy).
    TMainController &Controller() { return *controller_; }

    // Shows the window with the focus on the Run box.
    void Show(int ShowCommand = SW_SHOWNORMAL);
    // Whether the window was asked to close; the message loop ends then.
    bool CloseRequested() const { return closeRequested_; }
    // The window's keys (Keys.h), taken before dialog navigation sees them:
    // the message translated for the controller. True when Message was one
    // of them.
    bool PreTranslateMessage(const MSG &Message);

private:
    static LRESULT CALLBACK PanelProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
    LRESULT HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam) override;
    void DpiChanged() override;
    HWND FirstFocus() const override { return TestCheck; }
    void CreateControls(HINSTANCE Instance);
    void LayOut(int ClientWidth, int ClientHeight);
    void DrawLabel(const DRAWITEMSTRUCT &Item);
    void ShowHealthText();
    HWND ControlOf(TFormControl Control) const;

    HWND postTarget_ = nullptr;  // the window deliveries post to, read on their thread
    bool thresholdLocked_ = false;
    std::wstring healthText_;  // the whole line, shown as far as it fits
    bool closeRequested_ = false;
    bool healthAlarm_ = false;
    std::wstring errCaption_;
    std::exception_ptr paintFailure_;
    HINSTANCE instance_ = nullptr;
    TControls controls_;
    // The controller's view of this window.
    class TView;
    std::unique_ptr<TView> view_;
    std::unique_ptr<TMainController> controller_;
};

extern TMainForm *MainForm;

// The window's font description, for the grid's canvas.
TFont MainFormFontDescription();

// One step of the message loop: the window's keys, dialog navigation, then
// the message's own window.
void HandleLoopMessage(const MSG &Message);

// The application's message loop, until the form is closed; the exit code.
int RunMessageLoop(TMainForm &Form);
