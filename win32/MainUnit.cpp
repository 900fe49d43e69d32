#include "win32/MainUnit.h"

#include "win32/Dpi.h"
#include "win32/CheckWindow.h"
#include "win32/ErrorBox.h"
#include "win32/FileDialog.h"
#include "window/FormLayout.h"
#include "window/Keys.h"
#include "display/ResultGrid.h"
#include "win32/TrendWindow.h"
#include "win32/WideText.h"
#include "window/WindowPlacement.h"
#include "window/WindowText.h"
#include "win32/resources/ResourceIds.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cwctype>
#include <stdexcept>
#include <vector>

TMainForm *MainForm = nullptr;

namespace {

constexpr const wchar_t *FormClass = L"ZavTestbedForm";
constexpr const wchar_t *PanelClass = L"ZavTestbedPanel";

// A failed paint is reported once the paint is over: a modal box must not
// run inside it.
constexpr UINT WM_PAINTFAILED = WM_APP + 1;

UINT_PTR TimerId(TViewTimer Which)
{
    return Which == TViewTimer::Frame ? 1 : 2;
}

// Text as far as it fits Width in Control's font: its middle gives way to
// an ellipsis.
std::wstring ElideMiddle(HWND Control, const std::wstring &Text, int Width)
{
    const HDC dc = GetDC(Control);
    if (!dc) return Text;
    const HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(Control, WM_GETFONT, 0, 0)));
    const auto fits = [&](const std::wstring &Candidate) {
        SIZE size{};
        GetTextExtentPoint32W(dc, Candidate.c_str(), static_cast<int>(Candidate.size()), &size);
        return size.cx <= Width;
    };
    std::wstring shown = Text;
    for (std::size_t cut = 1; cut <= Text.size() && !fits(shown); ++cut) {
        const std::size_t left = (Text.size() - cut) / 2;
        shown = Text.substr(0, left) + L"\u2026" + Text.substr(left + cut);
    }
    SelectObject(dc, previous);
    ReleaseDC(Control, dc);
    return shown;
}

} // namespace

TFont MainFormFontDescription()
{
    return {{"MS Sans Serif"}, 8};
}

// The controller's view of the window: it shows, it decides nothing.
class TMainForm::TView final : public TMainView {
public:
    explicit TView(TMainForm &Form) : form_(Form) {}

    bool RunTicked() override { return SendMessageW(form_.TestCheck, BM_GETCHECK, 0, 0) == BST_CHECKED; }
    void SetRunTicked(bool Ticked) override
    {
        SendMessageW(form_.TestCheck, BM_SETCHECK, Ticked ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    bool ControlEnabled(TFormControl Control) override { return IsWindowEnabled(form_.ControlOf(Control)); }
    void FocusControl(TFormControl Control) override
    {
        const HWND control = form_.ControlOf(Control);
        SetFocus(control);
        if (Control == TFormControl::Threshold) SendMessageW(control, EM_SETSEL, 0, -1);
    }
    std::string ThresholdText() override { return Narrow(WindowTextOf(form_.BreakDetectEdit)); }
    void SetThresholdText(const std::string &Text) override
    {
        SetWindowTextW(form_.BreakDetectEdit, Widen(Text).c_str());
    }
    void LockThresholdEdit() override
    {
        form_.thresholdLocked_ = true;
        EnableWindow(form_.BreakDetectEdit, FALSE);
        // The panel's font (the form's: the panel has none of its own).
        SendMessageW(form_.BreakDetectEdit, WM_SETFONT, reinterpret_cast<WPARAM>(form_.Font()), TRUE);
        InvalidateRect(form_.BreakDetectEdit, nullptr, TRUE);
    }
    void UnlockThresholdEdit() override
    {
        form_.thresholdLocked_ = false;
        SendMessageW(form_.BreakDetectEdit, WM_SETFONT, reinterpret_cast<WPARAM>(form_.Font()), TRUE);
        EnableWindow(form_.BreakDetectEdit, TRUE);
        InvalidateRect(form_.BreakDetectEdit, nullptr, TRUE);
    }
    void SetErrorCaption(const std::string &Caption) override
    {
        // Setting the text the label already shows changes nothing, as with
        // the VCL's captions; skipping it spares a repaint of the label per
        // block.
        std::wstring wide = Widen(Caption);
        if (wide == form_.errCaption_ && WindowTextOf(form_.ErrLabel) == wide) return;
        if (SetWindowTextW(form_.ErrLabel, wide.c_str())) form_.errCaption_ = std::move(wide);
    }
    void PaintGridNow() override { form_.ResultPaint.PaintNow(); }
    void SetHealthText(const std::string &Text, bool Alarm) override
    {
        form_.healthAlarm_ = Alarm;
        form_.healthText_ = Widen(Text);
        form_.ShowHealthText();
    }
    bool RecordTicked() override { return SendMessageW(form_.RecordCheck, BM_GETCHECK, 0, 0) == BST_CHECKED; }
    void SetRecordTicked(bool Ticked) override
    {
        SendMessageW(form_.RecordCheck, BM_SETCHECK, Ticked ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    std::optional<std::filesystem::path> AskRecordFile(const std::string &Suggested) override
    {
        return AskSaveFile(form_.Handle(), Suggested, {L"CSV (*.csv)\0*.csv\0NumPy (*.npy)\0*.npy\0", L"csv"});
    }
    void StartTimer(TViewTimer Which, std::chrono::milliseconds Delay) override
    {
        // The system's timers are periodic and go off no sooner than its
        // minimum; each goes off once here, the controller arms it again.
        const auto ms = std::max<long long>(Delay.count(), USER_TIMER_MINIMUM);
        SetTimer(form_.Handle(), TimerId(Which), static_cast<UINT>(ms), nullptr);
    }
    void CancelTimer(TViewTimer Which) override { KillTimer(form_.Handle(), TimerId(Which)); }
    double ScreenRefreshRate() override
    {
        // The vertical refresh of the screen the window is on; 0 or 1 mean
        // the hardware's default, which the pacer takes as unknown.
        double rate = 0;
        if (const HDC dc = GetDC(form_.Handle())) {
            rate = GetDeviceCaps(dc, VREFRESH);
            ReleaseDC(form_.Handle(), dc);
        }
        return rate;
    }
    bool PostDataReady() override { return PostMessageW(form_.postTarget_, WM_DATAREADY, 0, 0) != 0; }
    TTrendView &OpenTrendWindow(const TTrendOpening &Opening, const TChannelTrace &Trace) override
    {
        return TTrendWindow::Open(form_.Handle(), Opening, Trace, *form_.controller_, form_.instance_);
    }
    TCheckView &OpenCheckWindow(const TCheckOpening &Opening) override
    {
        return TCheckWindow::Open(form_.Handle(), Opening, form_.controller_->CheckWindow(), form_.instance_);
    }

private:
    TMainForm &form_;
};

TMainForm::TMainForm(HINSTANCE Instance, const TProgramOptions &Options)
    : TWindow(TActivation::RestoreFocus), view_(std::make_unique<TView>(*this)),
      controller_(std::make_unique<TMainController>(*view_, &TRefreshPacer::TClock::now, TRecorderOptions{}, Options))
{
    const HBRUSH face = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    HICON icon = LoadIconW(Instance, MAKEINTRESOURCEW(ZAV_PROGRAM_ICON));
    if (!icon) icon = LoadIconW(nullptr, IDI_APPLICATION);
    RegisterWindowClass(Instance, FormClass, 0, face, icon);
    ::RegisterWindowClass(Instance, PanelClass, PanelProc, 0, face);

    // The window's font ("MS Sans Serif", 8 points) at the system's
    // resolution, until the window is on a screen of another.
    UseFont(MainFormFontDescription(), WindowDpi(nullptr));

    // The design's client area at the system's resolution, framed as an
    // ordinary resizable window, centred in the primary screen's work area.
    constexpr DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    constexpr DWORD exStyle = WS_EX_CONTROLPARENT;
    RECT frame{0, 0, ScaleToDpi(DesignClientWidth, Dpi()), ScaleToDpi(DesignClientHeight, Dpi())};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const TRect work{monitor.rcWork.left, monitor.rcWork.top, monitor.rcWork.right, monitor.rcWork.bottom};
    const TRect placed = PlaceMainForm(frame.right - frame.left, frame.bottom - frame.top, work);

    Create(exStyle, FormClass, Widen(MainFormCaption).c_str(), style, placed.Left, placed.Top,
           placed.Right - placed.Left, placed.Bottom - placed.Top, nullptr, nullptr, Instance);
    if (!Handle()) throw std::runtime_error("Cannot create the main window");
    MainForm = this;
    SetErrorBoxOwner(Handle());
    CreateControls(Instance);
    RECT client{};
    GetClientRect(Handle(), &client);
    LayOut(client.right, client.bottom);

    // Deliveries post to this window from now on.
    postTarget_ = Handle();
    RunGuarded([this] { controller_->FormCreate(); });
}

TMainForm::~TMainForm()
{
    if (Handle()) DestroyWindow(Handle());
    if (MainForm == this) MainForm = nullptr;
    SetErrorBoxOwner(nullptr);
}

void TMainForm::CreateControls(HINSTANCE Instance)
{
    // Creation order is tab order: the panel first, and in it the Run box
    // before the edit box; the label comes right before the box it names.
    // The Check button and the Record box come after the threshold box, as
    // they do on the panel.
    const auto clicked = [this](void (TMainController::*Handler)()) {
        return TControlHandlers{[this, Handler] { (*controller_.*Handler)(); }, FormColours};
    };
    Panel1 = controls_.Add({Panel1Id, WS_EX_CONTROLPARENT, PanelClass, L"", WS_CLIPCHILDREN, &TFormLayout::Panel1},
                           Handle(), Instance);
    TestCheck = controls_.Add({TestCheckId, 0, L"BUTTON", L"&Run", WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX,
                               &TFormLayout::TestCheck},
                              Panel1, Instance, clicked(&TMainController::TestCheckClick));
    Label1 = controls_.Add({Label1Id, 0, L"STATIC", L"&Break Detect", SS_OWNERDRAW, &TFormLayout::Label1}, Panel1,
                           Instance, {nullptr, FormColours, [this](const DRAWITEMSTRUCT &Item) { DrawLabel(Item); }});
    BreakDetectEdit =
        controls_.Add({BreakDetectEditId, WS_EX_CLIENTEDGE, L"EDIT", L".018", WS_TABSTOP | ES_AUTOHSCROLL,
                       &TFormLayout::BreakDetectEdit},
                      Panel1, Instance, {nullptr, [this](HDC Dc) -> HBRUSH {
                          // Locked: the panel's colour, the text greyed as
                          // the system shows disabled text.
                          return thresholdLocked_ ? ColoursOnFace(Dc, GetSysColor(COLOR_GRAYTEXT)) : nullptr;
                      }});
    ResultPaint.Create(Handle(), ResultPaintId, Instance);
    controls_.Adopt(ResultPaint.Handle(), &TFormLayout::ResultPaint);
    ErrLabel = controls_.Add({ErrLabelId, 0, L"STATIC", L"", SS_CENTER | SS_NOPREFIX, &TFormLayout::ErrLabel},
                             Handle(), Instance, {nullptr, FormColours});
    HealthLabel = controls_.Add({HealthLabelId, 0, L"STATIC", L"", SS_LEFTNOWORDWRAP | SS_NOPREFIX,
                                 &TFormLayout::HealthLabel},
                                Panel1, Instance, {nullptr, [this](HDC Dc) {
                                    // Red while the stream stalls.
                                    return ColoursOnFace(Dc, healthAlarm_ ? ToColorRef(AlarmColour) : GetSysColor(COLOR_WINDOWTEXT));
                                }});
    CheckButton = controls_.Add({CheckButtonId, 0, L"BUTTON", Widen(CheckButtonText).c_str(),
                                 WS_TABSTOP | BS_PUSHBUTTON, &TFormLayout::CheckButton},
                                Panel1, Instance, clicked(&TMainController::CheckClick));
    RecordCheck = controls_.Add({RecordCheckId, 0, L"BUTTON", L"Re&cord", WS_TABSTOP | BS_AUTOCHECKBOX,
                                 &TFormLayout::RecordCheck},
                                Panel1, Instance, clicked(&TMainController::RecordCheckClick));
    instance_ = Instance;
    controls_.SetFont(Font());

    ResultPaint.KeepPicture();
    ResultPaint.OnPaint = [this](TCanvas &Canvas, int Width, int Height) { ResultPaintPaint(Canvas, Width, Height); };
    ResultPaint.OnMouseDown = [this](int X, int Y) {
        controller_->GridClicked(X, Y, ResultPaint.Width(), ResultPaint.Height());
    };
    ResultPaint.OnPaintError = [this](std::exception_ptr Failure) {
        paintFailure_ = Failure;
        PostMessageW(Handle(), WM_PAINTFAILED, 0, 0);
    };
}

void TMainForm::LayOut(int ClientWidth, int ClientHeight)
{
    controls_.LayOut(LayOutMainForm(ClientWidth, ClientHeight, Dpi()));
    ShowHealthText();
}

HWND TMainForm::ControlOf(TFormControl Control) const
{
    switch (Control) {
    case TFormControl::Run: return TestCheck;
    case TFormControl::Threshold: return BreakDetectEdit;
    case TFormControl::Record: return RecordCheck;
    case TFormControl::Check: return CheckButton;
    }
    return TestCheck;
}

void TMainForm::ShowHealthText()
{
    // Too long for its band, the line loses its middle: its end, the
    // recording's dropped count, stays in sight.
    if (!HealthLabel) return;
    RECT band{};
    GetClientRect(HealthLabel, &band);
    SetWindowTextW(HealthLabel, ElideMiddle(HealthLabel, healthText_, band.right).c_str());
    InvalidateRect(HealthLabel, nullptr, TRUE);
}

void TMainForm::Show(int ShowCommand)
{
    ShowWindow(Handle(), ShowCommand);
    UpdateWindow(Handle());
    FocusChild(TestCheck);
}

void TMainForm::ResultPaintPaint(TCanvas &Canvas, int Width, int Height)
{
    const TGridStyle style{MainFormFontDescription(), SystemColour(COLOR_BTNFACE), SystemColour(COLOR_BTNTEXT)};
    ::ResultPaintPaint(Canvas, Width, Height, style, &ResultPaint.Drawn());
}

bool TMainForm::PreTranslateMessage(const MSG &Message)
{
    if (!Handle() || (Message.message != WM_SYSCHAR && Message.message != WM_CHAR)) return false;
    if (Message.hwnd != Handle() && !IsChild(Handle(), Message.hwnd)) return false;
    return controller_->KeyPressed({static_cast<char32_t>(Message.wParam), Message.message == WM_SYSCHAR, false,
                                    GetFocus() == BreakDetectEdit});
}

void TMainForm::DrawLabel(const DRAWITEMSTRUCT &Item)
{
    RECT rect = Item.rcItem;
    ::FillRect(Item.hDC, &rect, GetSysColorBrush(COLOR_BTNFACE));
    const HGDIOBJ previous = SelectObject(Item.hDC, Font());
    SetBkMode(Item.hDC, TRANSPARENT);
    SetTextColor(Item.hDC, GetSysColor(COLOR_WINDOWTEXT));
    // Centred, at the bottom of the label's box, the accelerator underlined
    // as the system shows it.
    const std::wstring text = WindowTextOf(Item.hwndItem);
    UINT format = DT_CENTER | DT_BOTTOM | DT_SINGLELINE;
    if (Item.itemState & ODS_NOACCEL) format |= DT_HIDEPREFIX;
    DrawTextW(Item.hDC, text.c_str(), static_cast<int>(text.size()), &rect, format);
    SelectObject(Item.hDC, previous);
}

LRESULT TMainForm::HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam)
{
    const HWND window = Handle();
    if (LRESULT result = 0; controls_.Route(Message, WParam, LParam, result)) return result;
    switch (Message) {
    case WM_SIZE:
        LayOut(LOWORD(LParam), HIWORD(LParam));
        return 0;
    case WM_COMMAND:
        // Enter and Esc come as IDOK and IDCANCEL from the dialog keys: the
        // window has no default or cancel button, so nothing happens.
        return 0;
    case WM_DATAREADY:
        RunGuarded([this] { controller_->DataReadyArrived(); });
        return 0;
    case WM_TIMER:
        for (const TViewTimer which : {TViewTimer::Frame, TViewTimer::Health}) {
            if (WParam != TimerId(which)) continue;
            KillTimer(window, WParam);
            RunGuarded([this, which] { controller_->TimerFired(which); });
            return 0;
        }
        break;
    case WM_PAINTFAILED: {
        const std::exception_ptr failure = paintFailure_;
        paintFailure_ = nullptr;
        HandleException(failure);
        return 0;
    }
    case WM_SYSCOLORCHANGE:
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        break;
    case WM_CLOSE:
        // Ends the message loop; the window itself is destroyed after it.
        // The loop looks at the request after every message, so a steady
        // stream of refreshes cannot hold the quit back.
        closeRequested_ = true;
        PostMessageW(window, WM_NULL, 0, 0);
        return 0;
    case WM_DESTROY:
        RunGuarded([this] { controller_->FormDestroy(); });
        return 0;
    default:
        break;
    }
    return TWindow::HandleMessage(Message, WParam, LParam);
}

void TMainForm::DpiChanged()
{
    // The form's rectangles at the new resolution, in the system's frame.
    RECT client{};
    GetClientRect(Handle(), &client);
    LayOut(client.right, client.bottom);
}

LRESULT CALLBACK TMainForm::PanelProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam)
{
    // The panel's controls report to the panel; the form handles them.
    switch (Message) {
    case WM_COMMAND:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_DRAWITEM:
        if (const HWND form = GetParent(Window)) return SendMessageW(form, Message, WParam, LParam);
        break;
    default:
        break;
    }
    return DefWindowProcW(Window, Message, WParam, LParam);
}

void HandleLoopMessage(const MSG &Message)
{
    if (MainForm && MainForm->PreTranslateMessage(Message)) return;
    if (TCheckWindow::HandleDialogKeys(Message)) return;
    if (MainForm && MainForm->Handle() && IsDialogMessageW(MainForm->Handle(), const_cast<MSG *>(&Message))) return;
    TranslateMessage(&Message);
    DispatchMessageW(&Message);
}

int RunMessageLoop(TMainForm &Form)
{
    MSG message{};
    while (!Form.CloseRequested()) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) return static_cast<int>(message.wParam);
        if (got == -1) return 1;
        HandleLoopMessage(message);
    }
    return 0;
}
