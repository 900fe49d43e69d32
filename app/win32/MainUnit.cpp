#include "MainUnit.h"

#include "ChannelTable.h"
#include "Dpi.h"
#include "ErrorHandling.h"
#include "FormLayout.h"
#include "ResultGrid.h"
#include "DecimalSeparator.h"
#include "TrendWindow.h"
#include "WideText.h"
#include "WindowPlacement.h"
#include "Zav.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <mutex>
#include <stdexcept>
#include <vector>

TMainForm *MainForm = nullptr;

namespace {

constexpr const wchar_t *FormClass = L"ZavTestbedForm";
constexpr const wchar_t *PanelClass = L"ZavTestbedPanel";

// A failed paint is reported once the paint is over: a modal box must not
// run inside it.
constexpr UINT WM_PAINTFAILED = WM_APP + 1;
constexpr UINT_PTR FrameTimerId = 1;
constexpr UINT_PTR HealthTimerId = 2;
constexpr UINT HealthUpdateMs = 1000;
// No system colour means "error"; the red of the system's own warnings.
constexpr COLORREF StalledColour = RGB(0xC0, 0x00, 0x00);

void RegisterWindowClass(HINSTANCE Instance, const wchar_t *Name, WNDPROC Procedure)
{
    WNDCLASSEXW windowClass{};
    if (GetClassInfoExW(Instance, Name, &windowClass)) return;
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = Instance;
    windowClass.hIcon = LoadIconW(Instance, MAKEINTRESOURCEW(ZAV_PROGRAM_ICON));
    if (!windowClass.hIcon) windowClass.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = Name;
    if (!RegisterClassExW(&windowClass)) throw std::runtime_error("Cannot register the window class");
}

TColor SystemColour(int Index)
{
    const COLORREF colour = GetSysColor(Index);
    return {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
}

void Place(HWND Window, const TRect &Rect)
{
    if (Window) MoveWindow(Window, Rect.Left, Rect.Top, Rect.Right - Rect.Left, Rect.Bottom - Rect.Top, TRUE);
}

std::wstring WindowTextOf(HWND Window)
{
    const int length = GetWindowTextLengthW(Window);
    if (length <= 0) return {};
    std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1);
    const int copied = GetWindowTextW(Window, buffer.data(), length + 1);
    return std::wstring(buffer.data(), static_cast<std::size_t>(std::max(copied, 0)));
}

HWND CreateControl(DWORD ExStyle, const wchar_t *Class, const wchar_t *Text, DWORD Style, HWND Parent, int Id,
                   HINSTANCE Instance)
{
    const HWND control = CreateWindowExW(ExStyle, Class, Text, WS_CHILD | WS_VISIBLE | Style, 0, 0, 0, 0, Parent,
                                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)), Instance, nullptr);
    if (!control) throw std::runtime_error("Cannot create the window's controls");
    return control;
}

} // namespace

TFont MainFormFontDescription()
{
    return {{"MS Sans Serif"}, 8};
}

TMainForm::TMainForm(HINSTANCE Instance)
{
    RegisterWindowClass(Instance, FormClass, FormProc);
    RegisterWindowClass(Instance, PanelClass, PanelProc);

    if (const HDC screen = GetDC(nullptr)) {
        dpi_ = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
    }
    font_ = CreateWindowFont(MainFormFontDescription(), dpi_);

    // The design's client area at the system's resolution, framed as an
    // ordinary resizable window, centred in the primary screen's work area.
    constexpr DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    constexpr DWORD exStyle = WS_EX_CONTROLPARENT;
    RECT frame{0, 0, ScaleToDpi(DesignClientWidth, dpi_), ScaleToDpi(DesignClientHeight, dpi_)};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const TRect work{monitor.rcWork.left, monitor.rcWork.top, monitor.rcWork.right, monitor.rcWork.bottom};
    const TRect placed = PlaceMainForm(frame.right - frame.left, frame.bottom - frame.top, work);

    CreateWindowExW(exStyle, FormClass, Widen(MainFormCaption).c_str(), style, placed.Left, placed.Top,
                    placed.Right - placed.Left, placed.Bottom - placed.Top, nullptr, nullptr, Instance, this);
    if (!handle_) throw std::runtime_error("Cannot create the main window");
    MainForm = this;
    SetErrorBoxOwner(handle_);
    CreateControls(Instance);
    RECT client{};
    GetClientRect(handle_, &client);
    LayOut(client.right, client.bottom);
    lastFocus_ = TestCheck;

    RunGuarded([this] { FormCreate(); });
}

TMainForm::~TMainForm()
{
    if (handle_) DestroyWindow(handle_);
    if (font_) DeleteObject(font_);
    if (MainForm == this) MainForm = nullptr;
    SetErrorBoxOwner(nullptr);
}

void TMainForm::CreateControls(HINSTANCE Instance)
{
    // Creation order is tab order: the panel first, and in it the Run box
    // before the edit box; the label comes right before the box it names.
    Panel1 = CreateControl(WS_EX_CONTROLPARENT, PanelClass, L"", WS_CLIPCHILDREN, handle_, Panel1Id, Instance);
    TestCheck = CreateControl(0, L"BUTTON", L"&Run", WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX, Panel1, TestCheckId,
                              Instance);
    Label1 = CreateControl(0, L"STATIC", L"&Break Detect", SS_OWNERDRAW, Panel1, Label1Id, Instance);
    BreakDetectEdit = CreateControl(WS_EX_CLIENTEDGE, L"EDIT", L".018", WS_TABSTOP | ES_AUTOHSCROLL, Panel1,
                                    BreakDetectEditId, Instance);
    ResultPaint.Create(handle_, ResultPaintId, Instance);
    if (!ResultPaint.Handle()) throw std::runtime_error("Cannot create the window's controls");
    ErrLabel = CreateControl(0, L"STATIC", L"", SS_CENTER | SS_NOPREFIX, handle_, ErrLabelId, Instance);
    HealthLabel = CreateControl(0, L"STATIC", L"", SS_LEFTNOWORDWRAP | SS_NOPREFIX, Panel1, HealthLabelId, Instance);
    instance_ = Instance;

    for (const HWND control : {Panel1, TestCheck, Label1, BreakDetectEdit, ResultPaint.Handle(), ErrLabel, HealthLabel})
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);

    ResultPaint.OnPaint = [this](TCanvas &Canvas, int Width, int Height) { ResultPaintPaint(Canvas, Width, Height); };
    ResultPaint.OnMouseDown = [this](int X, int Y) {
        RECT client{};
        GetClientRect(ResultPaint.Handle(), &client);
        const int channel = ChannelAtPoint(X, Y, client.right, client.bottom);
        if (channel >= 0) ShowTrend(channel);
    };
    ResultPaint.OnPaintError = [this](std::exception_ptr Failure) {
        paintFailure_ = Failure;
        PostMessageW(handle_, WM_PAINTFAILED, 0, 0);
    };
}

void TMainForm::LayOut(int ClientWidth, int ClientHeight)
{
    const TFormLayout layout = LayOutMainForm(ClientWidth, ClientHeight, dpi_);
    Place(Panel1, layout.Panel1);
    Place(ResultPaint.Handle(), layout.ResultPaint);
    Place(ErrLabel, layout.ErrLabel);
    Place(Label1, layout.Label1);
    Place(TestCheck, layout.TestCheck);
    Place(BreakDetectEdit, layout.BreakDetectEdit);
    Place(HealthLabel, layout.HealthLabel);
}

void TMainForm::Show(int ShowCommand)
{
    ShowWindow(handle_, ShowCommand);
    UpdateWindow(handle_);
    lastFocus_ = TestCheck;
    SetFocus(TestCheck);
}

void TMainForm::FormCreate()
{
    // The heap is already safe for the library's thread and the lock exists
    // for the whole run; what creation has to do is let deliveries reach this
    // window and blank the grid.
    postTarget_ = handle_;
    OpenDelivery(*this);
    ResetChannels();
}

void TMainForm::FormDestroy()
{
    // Once the stop has returned no delivery should follow; closing the gate
    // then waits for one still in progress and turns away any straggler, so
    // nothing is posted to this window after this.
    Zav_StopAcquisition();
    CloseDelivery();
}

void TMainForm::TestCheckClick()
{
    // The health line follows the box, also when the click ends early.
    const auto followRun = [this] {
        if (RunTicked()) {
            healthMeter_.Reset();
            UpdateHealth();
            SetTimer(handle_, HealthTimerId, HealthUpdateMs, nullptr);
        } else {
            KillTimer(handle_, HealthTimerId);
            SetWindowTextW(HealthLabel, L"");
        }
    };
    try {
        ::TestCheckClick(*this);
    } catch (...) {
        followRun();
        throw;
    }
    followRun();
}

void TMainForm::UpdateHealth()
{
    const TStreamHealth health = healthMeter_.Sample();
    stalled_ = health.Stalled;
    SetWindowTextW(HealthLabel, Widen(StreamHealthText(health, DecimalSeparator())).c_str());
    InvalidateRect(HealthLabel, nullptr, TRUE);
}

TTrendWindow *TMainForm::ShowTrend(int Channel)
{
    for (TTrendWindow *window : trends_) {
        if (window->Channel() == Channel) {
            ShowWindow(window->Handle(), SW_RESTORE);
            SetForegroundWindow(window->Handle());
            return window;
        }
    }
    TTrendWindow *window = TTrendWindow::Open(handle_, Channel, static_cast<int>(trends_.size()), instance_,
                                              [this](TTrendWindow *Closed) { std::erase(trends_, Closed); });
    trends_.push_back(window);
    return window;
}

void TMainForm::ResultPaintPaint(TCanvas &Canvas, int Width, int Height)
{
    const TGridStyle style{MainFormFontDescription(), SystemColour(COLOR_BTNFACE), SystemColour(COLOR_BTNTEXT)};
    ::ResultPaintPaint(Canvas, Width, Height, style);
}

void TMainForm::WMDataReady()
{
    std::lock_guard lock(DataMutex);
    try {
        ResultPaint.PaintNow();
        SetErrorCaption(ErrorCaptionText(Errors));
        for (TTrendWindow *window : trends_) window->Refresh();
    } catch (...) {
        // A failed refresh is dropped; the next one draws everything again.
    }
}

void TMainForm::PostDataReady()
{
    // Should the post fail, the pending mark is dropped, so that the next
    // delivery posts again instead of none ever doing so.
    if (!PostMessageW(postTarget_, WM_DATAREADY, 0, 0)) BeginRefresh();
}

bool TMainForm::PreTranslateMessage(const MSG &Message)
{
    if (!handle_ || (Message.message != WM_SYSCHAR && Message.message != WM_CHAR)) return false;
    if (Message.hwnd != handle_ && !IsChild(handle_, Message.hwnd)) return false;
    const auto key = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(Message.wParam)));
    if (key != L'r' && key != L'b') return false;
    // Without Alt the letter is typed text while the focus is in the edit box.
    if (Message.message == WM_CHAR && GetFocus() == BreakDetectEdit) return false;
    if (key == L'r')
        ToggleRun();
    else
        FocusThresholdEdit();
    return true;
}

void TMainForm::ToggleRun()
{
    if (!IsWindowEnabled(TestCheck)) return;
    SetFocus(TestCheck);
    const bool ticked = SendMessageW(TestCheck, BM_GETCHECK, 0, 0) == BST_CHECKED;
    SendMessageW(TestCheck, BM_SETCHECK, ticked ? BST_UNCHECKED : BST_CHECKED, 0);
    RunGuarded([this] { TestCheckClick(); });
}

void TMainForm::FocusThresholdEdit()
{
    // The label's accelerator: only while the box can take the focus.
    if (!IsWindowEnabled(BreakDetectEdit)) return;
    SetFocus(BreakDetectEdit);
    SendMessageW(BreakDetectEdit, EM_SETSEL, 0, -1);
}

bool TMainForm::RunTicked()
{
    return SendMessageW(TestCheck, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

std::string TMainForm::ThresholdText()
{
    return Narrow(WindowTextOf(BreakDetectEdit));
}

void TMainForm::SetThresholdText(const std::string &Text)
{
    SetWindowTextW(BreakDetectEdit, Widen(Text).c_str());
}

void TMainForm::LockThresholdEdit()
{
    thresholdLocked_ = true;
    EnableWindow(BreakDetectEdit, FALSE);
    // The panel's font (the form's: the panel has none of its own).
    SendMessageW(BreakDetectEdit, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    InvalidateRect(BreakDetectEdit, nullptr, TRUE);
}

void TMainForm::UnlockThresholdEdit()
{
    thresholdLocked_ = false;
    SendMessageW(BreakDetectEdit, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    EnableWindow(BreakDetectEdit, TRUE);
    InvalidateRect(BreakDetectEdit, nullptr, TRUE);
}

void TMainForm::SetErrorCaption(const std::string &Caption)
{
    // Setting the text the label already shows changes nothing, as with the
    // VCL's captions; skipping it spares a repaint of the label per block.
    std::wstring wide = Widen(Caption);
    if (wide == errCaption_ && WindowTextOf(ErrLabel) == wide) return;
    if (SetWindowTextW(ErrLabel, wide.c_str())) errCaption_ = std::move(wide);
}

void TMainForm::RefreshNow()
{
    pacer_.RedrawingNow();
    WMDataReady();
}

void TMainForm::StartTimer(std::chrono::nanoseconds Delay)
{
    // Whole milliseconds, rounded up: the pacer arms again a timer that
    // comes early, and one that comes a little late does no harm.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(Delay).count();
    SetTimer(handle_, FrameTimerId, static_cast<UINT>(std::max<long long>(ms, USER_TIMER_MINIMUM)), nullptr);
}

double TMainForm::ScreenRefreshRate() const
{
    // The vertical refresh of the screen the window is on; 0 or 1 mean the
    // hardware's default, which the pacer takes as unknown.
    double rate = 0;
    if (const HDC dc = GetDC(handle_)) {
        rate = GetDeviceCaps(dc, VREFRESH);
        ReleaseDC(handle_, dc);
    }
    return rate;
}

LRESULT TMainForm::ControlColour(UINT Message, HDC Dc, HWND Control)
{
    if (Control == BreakDetectEdit) {
        if (!thresholdLocked_) return DefWindowProcW(handle_, Message, reinterpret_cast<WPARAM>(Dc),
                                                     reinterpret_cast<LPARAM>(Control));
        // Locked: the panel's colour, the text greyed as the system shows
        // disabled text.
        SetTextColor(Dc, GetSysColor(COLOR_GRAYTEXT));
        SetBkColor(Dc, GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    // Labels and the Run box: the form's colour and its font colour; the
    // health line in red while the stream stalls.
    SetTextColor(Dc, Control == HealthLabel && stalled_ ? StalledColour : GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(Dc, GetSysColor(COLOR_BTNFACE));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

void TMainForm::DrawLabel(const DRAWITEMSTRUCT &Item)
{
    RECT rect = Item.rcItem;
    ::FillRect(Item.hDC, &rect, GetSysColorBrush(COLOR_BTNFACE));
    const HGDIOBJ previous = SelectObject(Item.hDC, font_);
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

LRESULT TMainForm::WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam)
{
    switch (Message) {
    case WM_SIZE:
        LayOut(LOWORD(LParam), HIWORD(LParam));
        return 0;
    case WM_DPICHANGED: {
        // On a screen of another resolution, or its scale changed: the font
        // and the form's rectangles at the new one, in the system's frame.
        dpi_ = HIWORD(WParam);
        font_ = ChangeWindowDpi(Window, font_, MainFormFontDescription(), dpi_, *reinterpret_cast<const RECT *>(LParam));
        RECT client{};
        GetClientRect(Window, &client);
        LayOut(client.right, client.bottom);
        return 0;
    }
    case WM_COMMAND:
        if (LOWORD(WParam) == TestCheckId && HIWORD(WParam) == BN_CLICKED)
            RunGuarded([this] { TestCheckClick(); });
        // Enter and Esc come as IDOK and IDCANCEL from the dialog keys: the
        // window has no default or cancel button, so nothing happens.
        return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
        return ControlColour(Message, reinterpret_cast<HDC>(WParam), reinterpret_cast<HWND>(LParam));
    case WM_DRAWITEM: {
        const auto *item = reinterpret_cast<const DRAWITEMSTRUCT *>(LParam);
        if (item && item->hwndItem == Label1) {
            DrawLabel(*item);
            return TRUE;
        }
        break;
    }
    case WM_DATAREADY:
        // Served now or at the next frame boundary; until it is served the
        // refresh stays pending, so deliveries post nothing more.
        pacer_.SetRefreshRate(ScreenRefreshRate());
        pacer_.Notified();
        return 0;
    case WM_TIMER:
        if (WParam == HealthTimerId) {
            RunGuarded([this] { UpdateHealth(); });
            return 0;
        }
        if (WParam != FrameTimerId) break;
        KillTimer(Window, FrameTimerId);
        RunGuarded([this] { pacer_.TimerFired(); });
        return 0;
    case WM_PAINTFAILED: {
        const std::exception_ptr failure = paintFailure_;
        paintFailure_ = nullptr;
        HandleException(failure);
        return 0;
    }
    case WM_ACTIVATE:
        // The focus goes back to the control that had it, as in a dialog.
        if (LOWORD(WParam) == WA_INACTIVE) {
            const HWND focus = GetFocus();
            if (focus && IsChild(Window, focus)) lastFocus_ = focus;
        } else if (!HIWORD(WParam)) {
            if (!lastFocus_ || !IsWindow(lastFocus_) || !IsWindowEnabled(lastFocus_)) lastFocus_ = TestCheck;
            SetFocus(lastFocus_);
        }
        return 0;
    case WM_SYSCOLORCHANGE:
        RedrawWindow(Window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        break;
    case WM_CLOSE:
        // Ends the message loop; the window itself is destroyed after it.
        // The loop looks at the request after every message, so a steady
        // stream of refreshes cannot hold the quit back.
        closeRequested_ = true;
        PostMessageW(Window, WM_NULL, 0, 0);
        return 0;
    case WM_DESTROY:
        RunGuarded([this] { FormDestroy(); });
        return 0;
    case WM_NCDESTROY:
        handle_ = nullptr;
        SetWindowLongPtrW(Window, GWLP_USERDATA, 0);
        break;
    default:
        break;
    }
    return DefWindowProcW(Window, Message, WParam, LParam);
}

LRESULT CALLBACK TMainForm::FormProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam)
{
    if (Message == WM_NCCREATE) {
        auto *form = static_cast<TMainForm *>(reinterpret_cast<const CREATESTRUCTW *>(LParam)->lpCreateParams);
        form->handle_ = Window;
        SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto *form = reinterpret_cast<TMainForm *>(GetWindowLongPtrW(Window, GWLP_USERDATA));
    if (!form) return DefWindowProcW(Window, Message, WParam, LParam);
    try {
        return form->WindowProc(Window, Message, WParam, LParam);
    } catch (...) {
        HandleException(std::current_exception());
        return 0;
    }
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

int RunMessageLoop(TMainForm &Form)
{
    MSG message{};
    while (!Form.CloseRequested()) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) return static_cast<int>(message.wParam);
        if (got == -1) return 1;
        if (Form.PreTranslateMessage(message)) continue;
        if (Form.Handle() && IsDialogMessageW(Form.Handle(), &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
