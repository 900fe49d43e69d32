/*
 * Makes the check window out of system controls and ties it to a TCheckWindowControl, which holds
 * the rules. Open creates the window, and WM_CREATE makes the controls and places them before the
 * creation returns. Clicks, keys and timer messages are passed on to the control, which reads the
 * entries through the small getters and sets what is seen by handing a complete state to Show. The
 * grid is apart from this: it paints from the control's cells whenever RedrawGrid asks for it. The
 * window belongs to itself once it is open, and tells the control when it is destroyed.
 */
#include "win32/CheckWindow.h"

#include "display/CheckGrid.h"
#include "win32/Dpi.h"
#include "win32/ErrorBox.h"
#include "win32/FileDialog.h"
#include "window/FormLayout.h"
#include "win32/GdiCanvas.h"
#include "win32/MainUnit.h"
#include "win32/TrendWindow.h"
#include "win32/WideText.h"
#include "window/WindowText.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace {

// Also the mark by which IsCheckWindow knows these windows, so it must differ from the class names
// of the program's other windows.
constexpr wchar_t CheckClass[] = L"ZavTestbedCheck";
constexpr UINT_PTR CheckTimerId = 1;
// Open uses the two styles both to work out the frame and to create the window. Were they to
// differ between the two, the client area would not get the size asked for.
constexpr DWORD CheckStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD CheckExStyle = WS_EX_CONTROLPARENT;

// The check's lines break with "\n"; an edit box breaks only at "\r\n".
std::wstring WithSystemLineBreaks(const std::string &Text)
{
    // "a\nb" becomes "a\r\nb". The text has to come with bare "\n": a "\r" already there would be
    // doubled.
    std::wstring wide = Widen(Text), shown;
    shown.reserve(wide.size());
    for (const wchar_t c : wide) {
        if (c == L'\n') shown += L'\r';
        shown += c;
    }
    return shown;
}

bool IsCheckWindow(HWND Window)
{
    // The name has 15 characters and fits easily. A longer name of some other class is cut to 31
    // characters by the call and still compares as different.
    wchar_t name[32] = {};
    return Window && GetClassNameW(Window, name, 32) && std::wstring_view(name) == CheckClass;
}

} // namespace

// Makes no window yet, only the brushes for the verdict's background. The results text is kept
// because its edit box does not exist until CreateControls runs.
TCheckWindow::TCheckWindow(TCheckWindowControl &Control, std::string Results)
    : TWindow(TActivation::RestoreFocus), control_(Control), firstResults_(std::move(Results)), passBrush_(CreateSolidBrush(ToColorRef(PassColour))),
      failBrush_(CreateSolidBrush(ToColorRef(FailColour)))
{
}

// VerdictColours only lends the brushes to the system, which does not delete them, so they are
// released here. CreateSolidBrush gives null when it fails.
TCheckWindow::~TCheckWindow()
{
    if (passBrush_) DeleteObject(passBrush_);
    if (failBrush_) DeleteObject(failBrush_);
}

// Until the window exists the unique_ptr owns the object, so a failure deletes it and throws.
// Afterwards the window owns itself, and the reference returned is good only as long as the window
// is open.
TCheckWindow &TCheckWindow::Open(HWND Owner, const TCheckOpening &Opening, TCheckWindowControl &Control,
                                 HINSTANCE Instance)
{
    RegisterWindowClass(Instance, CheckClass, 0, GetSysColorBrush(COLOR_BTNFACE));
    auto window = std::unique_ptr<TCheckWindow>(new TCheckWindow(Control, Opening.Results));
    // Its client area at the owner's resolution, framed, where the first
    // trend window would go.
    const int dpi = WindowDpi(Owner);
    // Starts as the client area alone. AdjustWindowRectEx moves all four edges outwards, so left
    // and top become negative, and the window's size is right minus left and bottom minus top.
    RECT frame{0, 0, ScaleToDpi(Opening.Width, dpi), ScaleToDpi(Opening.Height, dpi)};
    AdjustWindowRectEx(&frame, CheckStyle, FALSE, CheckExStyle);
    const TRect placed = PlaceBesideOwner(Owner, 0, frame.right - frame.left, frame.bottom - frame.top);
    // WM_CREATE is handled inside this call, so the controls are made and placed when it returns.
    // It fails when that handler returns -1.
    if (!window->Create(CheckExStyle, CheckClass, Widen(Opening.Caption).c_str(), CheckStyle, placed.Left,
                        placed.Top, placed.Right - placed.Left, placed.Bottom - placed.Top, Owner, nullptr, Instance))
        throw std::runtime_error("Cannot open the check window");
    TCheckWindow &opened = *window.release();
    opened.OwnItself();
    ShowWindow(opened.Handle(), SW_SHOWNORMAL);
    return opened;
}

// The texts in the specs point into temporary strings that live only until their Add call ends.
// The handles kept in members are the ones that Show, LayOut and the getters need later.
void TCheckWindow::CreateControls(HINSTANCE Instance)
{
    // Creation order is tab order; each label comes right before the
    // control it names, so that its accelerator reaches that control.
    const HWND window = Handle();
    using TSpec = TControlSpecOf<TCheckLayout>;
    // Builds the handlers of a button from the control's method for it. The method pointer is
    // captured by value, as the handler is called long after this function has returned.
    const auto clicked = [this](void (TCheckWindowControl::*Handler)()) {
        return TControlHandlers{.Clicked = [this, Handler] { (control_.*Handler)(); }, .Colour = FormColours};
    };
    const TControlHandlers plain{.Colour = FormColours};
    controls_.Add(TSpec{CheckLimitsLabelId, 0, L"STATIC", Widen(CheckLimitsLabelText).c_str(), SS_LEFT,
                        &TCheckLayout::LimitsLabel},
                  window, Instance, plain);
    // The file's name stays in sight when its folder is too long.
    limitsName_ = controls_.Add(TSpec{CheckLimitsNameId, WS_EX_STATICEDGE, L"STATIC", L"",
                                      SS_LEFT | SS_PATHELLIPSIS | SS_NOPREFIX | SS_CENTERIMAGE,
                                      &TCheckLayout::LimitsName},
                                window, Instance, plain);
    chooseLimits_ = controls_.Add(TSpec{CheckChooseLimitsId, 0, L"BUTTON", Widen(CheckChooseLimitsText).c_str(),
                                        WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON, &TCheckLayout::ChooseLimits},
                                  window, Instance, clicked(&TCheckWindowControl::ChooseLimitsClick));
    // SS_NOPREFIX shows an "&" in the text as it is, instead of underlining the next letter. The
    // other texts that change while the window is open have it too.
    limitsError_ = controls_.Add(TSpec{CheckLimitsErrorId, 0, L"STATIC", L"", SS_LEFT | SS_ENDELLIPSIS | SS_NOPREFIX,
                                       &TCheckLayout::LimitsError},
                                 window, Instance,
                                 {.Colour = [](HDC Dc) { return ColoursOnFace(Dc, ToColorRef(AlarmColour)); }});
    controls_.Add(TSpec{CheckMainsLabelId, 0, L"STATIC", Widen(CheckMainsLabelText).c_str(), SS_LEFT,
                        &TCheckLayout::MainsLabel},
                  window, Instance, plain);
    mains_ = controls_.Add(TSpec{CheckMainsId, 0, L"COMBOBOX", L"", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST,
                                 &TCheckLayout::Mains},
                           window, Instance);
    // The list is not sorted, so an item's index in it is its index in MainsChoices, which is what
    // MainsChoice returns.
    for (const TMainsChoice &choice : MainsChoices)
        SendMessageW(mains_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(choice.Label).c_str()));
    // With an item selected from the start, and no way to clear the selection in a drop-down list,
    // the index read later is a valid one.
    SendMessageW(mains_, CB_SETCURSEL, 0, 0);
    // An automatic box has changed its tick by the time the click is reported, so BuiltinRules
    // already gives the new state. The reference's box below is not automatic: its tick changes
    // only when Show sets it.
    builtin_ = controls_.Add(TSpec{CheckBuiltinId, 0, L"BUTTON", Widen(CheckBuiltinText).c_str(),
                                   WS_TABSTOP | BS_AUTOCHECKBOX, &TCheckLayout::Builtin},
                             window, Instance, clicked(&TCheckWindowControl::BuiltinClick));
    // Ticked by the rules, once the reference has been read.
    reference_ = controls_.Add(TSpec{CheckReferenceId, 0, L"BUTTON", Widen(CheckReferenceText).c_str(),
                                     WS_TABSTOP | BS_CHECKBOX, &TCheckLayout::Reference},
                               window, Instance, clicked(&TCheckWindowControl::ReferenceClick));
    referenceName_ = controls_.Add(TSpec{CheckReferenceNameId, 0, L"STATIC", L"",
                                         SS_LEFT | SS_PATHELLIPSIS | SS_NOPREFIX | SS_CENTERIMAGE,
                                         &TCheckLayout::ReferenceName},
                                   window, Instance, plain);
    durationLabel_ = controls_.Add(TSpec{CheckDurationLabelId, 0, L"STATIC", Widen(CheckDurationLabelText).c_str(),
                                         SS_LEFT, &TCheckLayout::DurationLabel},
                                   window, Instance, plain);
    durationEdit_ = controls_.Add(TSpec{CheckDurationEditId, WS_EX_CLIENTEDGE, L"EDIT",
                                        Widen(CheckDefaultDurationText).c_str(), WS_TABSTOP | ES_AUTOHSCROLL,
                                        &TCheckLayout::DurationEdit},
                                  window, Instance);
    untilStopped_ = controls_.Add(TSpec{CheckUntilStoppedId, 0, L"BUTTON", Widen(CheckUntilStoppedText).c_str(),
                                        WS_TABSTOP | BS_AUTOCHECKBOX, &TCheckLayout::UntilStopped},
                                  window, Instance, clicked(&TCheckWindowControl::UntilStoppedClick));
    // Start, Stop and the report's button begin disabled, and stay so until a state given to Show
    // enables them.
    start_ = controls_.Add(TSpec{CheckStartId, 0, L"BUTTON", Widen(CheckStartText).c_str(),
                                 WS_TABSTOP | WS_DISABLED | BS_PUSHBUTTON, &TCheckLayout::Start},
                           window, Instance, clicked(&TCheckWindowControl::StartClick));
    stop_ = controls_.Add(TSpec{CheckStopId, 0, L"BUTTON", Widen(CheckStopText).c_str(),
                                WS_TABSTOP | WS_DISABLED | BS_PUSHBUTTON, &TCheckLayout::Stop},
                          window, Instance, clicked(&TCheckWindowControl::StopClick));
    controls_.Add(TSpec{CheckStatisticLabelId, 0, L"STATIC", Widen(CheckShowLabelText).c_str(), SS_LEFT,
                        &TCheckLayout::StatisticLabel},
                  window, Instance, plain);
    statistic_ = controls_.Add(TSpec{CheckStatisticId, 0, L"COMBOBOX", L"",
                                     WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, &TCheckLayout::Statistic},
                               window, Instance, {.Changed = [this] { control_.StatisticChanged(); }});
    // As with the mains list, the order here gives ShownStatistic its index into ShownStatistics.
    for (const TShownStatistic &shown : ShownStatistics)
        SendMessageW(statistic_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(shown.Label).c_str()));
    SendMessageW(statistic_, CB_SETCURSEL, 0, 0);
    elapsed_ = controls_.Add(TSpec{CheckElapsedId, 0, L"STATIC", L"", SS_LEFTNOWORDWRAP | SS_NOPREFIX,
                                   &TCheckLayout::Elapsed},
                             window, Instance, plain);
    saveReport_ = controls_.Add(TSpec{CheckSaveReportId, 0, L"BUTTON", Widen(CheckSaveReportText).c_str(),
                                      WS_TABSTOP | WS_DISABLED | BS_PUSHBUTTON, &TCheckLayout::SaveReport},
                                window, Instance, clicked(&TCheckWindowControl::SaveReportClick));
    // The device's row and the results' row: numbered after the others,
    // made here for the tab order.
    const auto labelledEdit = [&](int LabelId, const char *Label, int EditId, const std::wstring &Text,
                                  TRect TCheckLayout::*LabelPlace, TRect TCheckLayout::*EditPlace) {
        controls_.Add(TSpec{LabelId, 0, L"STATIC", Widen(Label).c_str(), SS_LEFT, LabelPlace}, window, Instance,
                      plain);
        // Made after its label, so the label's accelerator goes to this box.
        return controls_.Add(TSpec{EditId, WS_EX_CLIENTEDGE, L"EDIT", Text.c_str(), WS_TABSTOP | ES_AUTOHSCROLL,
                                   EditPlace},
                             window, Instance);
    };
    serial_ = labelledEdit(CheckSerialLabelId, CheckSerialLabelText, CheckSerialId, L"", &TCheckLayout::SerialLabel,
                           &TCheckLayout::Serial);
    part_ = labelledEdit(CheckPartLabelId, CheckPartLabelText, CheckPartId, L"", &TCheckLayout::PartLabel,
                         &TCheckLayout::Part);
    operator_ = labelledEdit(CheckOperatorLabelId, CheckOperatorLabelText, CheckOperatorId, L"",
                             &TCheckLayout::OperatorLabel, &TCheckLayout::Operator);
    results_ = labelledEdit(CheckResultsLabelId, CheckResultsLabelText, CheckResultsId, Widen(firstResults_),
                            &TCheckLayout::ResultsLabel, &TCheckLayout::Results);
    station_ = controls_.Add(TSpec{CheckStationId, 0, L"STATIC", L"", SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_ENDELLIPSIS,
                                   &TCheckLayout::Station},
                             window, Instance, plain);
    status_ = controls_.Add(TSpec{CheckStatusId, 0, L"STATIC", L"", SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_ENDELLIPSIS,
                                  &TCheckLayout::Status},
                            window, Instance,
                            {.Colour = [this](HDC Dc) {
                                // Chosen each time the text is painted, so a change of
                                // statusAlarm_ shows only after a repaint, which Show asks for.
                                return statusAlarm_ ? ColoursOnFace(Dc, ToColorRef(AlarmColour)) : FormColours(Dc);
                            }});
    verdict_ = controls_.Add(TSpec{CheckVerdictId, 0, L"STATIC", L"",
                                   SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX | SS_ENDELLIPSIS, &TCheckLayout::Verdict},
                             window, Instance, {.Colour = [this](HDC Dc) { return VerdictColours(Dc); }});
    grid_.Create(window, CheckGridId, Instance, true);
    // The grid makes its own window, so it is handed over afterwards to be placed with the other
    // controls.
    controls_.Adopt(grid_.Handle(), &TCheckLayout::Grid);
    // Read-only, and in the tab order: a long list of broken rules scrolls
    // (with a scroll bar when it does not fit).
    detail_ = controls_.Add(TSpec{CheckDetailId, 0, L"EDIT", L"",
                                  WS_TABSTOP | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
                                  &TCheckLayout::Detail},
                            window, Instance);
    // Comes after the last control is made, so that each of them gets the font chosen in
    // WM_CREATE.
    controls_.SetFont(Font());

    grid_.KeepPicture();
    grid_.OnPaint = [this](TCanvas &Canvas, int Width, int Height) {
        const TGridStyle style{MainFormFontDescription(), SystemColour(COLOR_BTNFACE), SystemColour(COLOR_BTNTEXT)};
        // Drawn is the record of what the kept picture already shows, which lets the painting
        // leave out cells that have not changed.
        PaintCheckGrid(Canvas, Width, Height, style, control_.Cells(), &grid_.Drawn());
    };
    // A failed drawing leaves the grid as it was; the next refresh tries
    // again.
    grid_.OnPaintError = [](std::exception_ptr) {};
    // The grid's size goes with the point, since which cell lies under it depends on how large the
    // grid is drawn.
    grid_.OnMouseDown = [this](int X, int Y) { control_.GridClicked(X, Y, grid_.Width(), grid_.Height()); };
    grid_.OnDoubleClick = [this](int X, int Y) { control_.GridDoubleClicked(X, Y, grid_.Width(), grid_.Height()); };
}

// Places everything for the given client size at the window's present resolution. It runs when the
// window is created, resized or moved to another resolution, and needs the controls to exist.
void TCheckWindow::LayOut(int ClientWidth, int ClientHeight)
{
    const TCheckLayout layout = LayOutCheckWindow(ClientWidth, ClientHeight, Dpi());
    controls_.LayOut(layout);
    // A list's window holds its dropped-down list too: room for every item.
    const int items = static_cast<int>(std::size(ShownStatistics));
    const int itemHeight = static_cast<int>(SendMessageW(statistic_, CB_GETITEMHEIGHT, 0, 0));
    const TRect &box = layout.Statistic;
    // Done after the general placing, which gives the box only its closed height. With a box 24
    // high and 5 items of 16, the window becomes 24 + 6 * 16 = 120 high, one item more than the
    // list has. The lower limit of 1 keeps a failed height query, which gives -1, from making it
    // smaller than the box.
    MoveWindow(statistic_, box.Left, box.Top, box.Right - box.Left,
               box.Bottom - box.Top + (items + 1) * std::max(itemHeight, 1), TRUE);
    const int mainsItems = static_cast<int>(std::size(MainsChoices));
    const TRect &mains = layout.Mains;
    // Takes the item height of the other list, as both have the same font.
    MoveWindow(mains_, mains.Left, mains.Top, mains.Right - mains.Left,
               mains.Bottom - mains.Top + (mainsItems + 1) * std::max(itemHeight, 1), TRUE);
    // A new width breaks the lines at other places, so whether they fit has to be decided again.
    ShowDetailScrollBar();
}

// The background colour fills behind the letters and the returned brush fills the rest of the box,
// so the two have to be the same colour.
HBRUSH TCheckWindow::VerdictColours(HDC Dc) const
{
    if (look_ == TVerdictLook::Plain) return FormColours(Dc);
    const bool passed = look_ == TVerdictLook::Pass;
    SetTextColor(Dc, ToColorRef(MarkedText));
    SetBkColor(Dc, ToColorRef(passed ? PassColour : FailColour));
    return passed ? passBrush_ : failBrush_;
}

// Brings all controls in line with State, so the caller need not know what was shown before. It
// can be called at any time while the window is open, including from within a click's handler.
void TCheckWindow::Show(const TCheckWindowState &State)
{
    // Disabling the control with the focus takes the focus away.
    const HWND focus = GetFocus();
    ShowText(limitsName_, Widen(State.LimitsName));
    ShowText(limitsError_, Widen(State.LimitsError));
    EnableWindow(chooseLimits_, State.ChooseLimitsEnabled);
    EnableWindow(mains_, State.SettingsEnabled);
    EnableWindow(builtin_, State.SettingsEnabled);
    EnableWindow(reference_, State.SettingsEnabled);
    // Setting the tick by message reports no click, so this does not call the control back.
    SendMessageW(reference_, BM_SETCHECK, State.ReferenceTicked ? BST_CHECKED : BST_UNCHECKED, 0);
    ShowText(referenceName_, Widen(State.ReferenceName));
    EnableWindow(untilStopped_, State.SettingsEnabled);
    for (const HWND edit : {serial_, part_, operator_, results_}) EnableWindow(edit, State.SettingsEnabled);
    ShowText(station_, Widen(State.Station));
    // The colour is asked for only when the text is painted. If the alarm changes while the words
    // stay the same, nothing else would cause that painting.
    if (statusAlarm_ != State.StatusAlarm) {
        statusAlarm_ = State.StatusAlarm;
        InvalidateRect(status_, nullptr, TRUE);
    }
    ShowText(status_, Widen(State.Status));
    EnableWindow(durationLabel_, State.DurationEnabled);
    EnableWindow(durationEdit_, State.DurationEnabled);
    EnableWindow(start_, State.StartEnabled);
    EnableWindow(stop_, State.StopEnabled);
    EnableWindow(saveReport_, State.SaveEnabled);
    ShowText(elapsed_, Widen(State.Elapsed));
    // The same holds for the verdict: its colours depend on look_, which must be set before the
    // box is painted again.
    if (look_ != State.VerdictLook) {
        look_ = State.VerdictLook;
        InvalidateRect(verdict_, nullptr, TRUE);
    }
    ShowText(verdict_, Widen(State.Verdict));
    // The number of lines depends on the text, so the scroll bar is looked at again when the text
    // has been changed.
    if (ShowText(detail_, WithSystemLineBreaks(State.Detail))) ShowDetailScrollBar();
    // Has to come after the last EnableWindow, when it is settled which controls can take the
    // focus.
    KeepFocusUsable(focus);
}

// Compares the height of the text's lines with the height of the box. Three lines of 16 need 48,
// so a box 40 high gets the scroll bar and one 48 high does not.
void TCheckWindow::ShowDetailScrollBar()
{
    // Only a channel's line longer than its box scrolls.
    RECT box{};
    GetClientRect(detail_, &box);
    int lineHeight = 1;
    if (const HDC dc = GetDC(detail_)) {
        // A fresh device context has the system's font, so the box's own font must be selected for
        // the measuring. The previous one is put back before the context is released.
        const HGDIOBJ previous = SelectObject(dc, Font());
        TEXTMETRICW metrics{};
        if (GetTextMetricsW(dc, &metrics)) lineHeight = std::max<int>(1, metrics.tmHeight);
        SelectObject(dc, previous);
        ReleaseDC(detail_, dc);
    }
    const auto lines = static_cast<int>(SendMessageW(detail_, EM_GETLINECOUNT, 0, 0));
    // An empty edit box still counts one line, so the text is checked as well; otherwise a very
    // low box would scroll with nothing in it.
    const bool scrolls = !WindowTextOf(detail_).empty() && lines * lineHeight > box.bottom;
    // The bar is touched only when the answer changes, as showing or hiding it alters the text's
    // width and repaints the box.
    if (scrolls != detailScrolls_) {
        detailScrolls_ = scrolls;
        ShowScrollBar(detail_, SB_VERT, scrolls);
    }
}

// Focus is the control that had the focus before the state was shown. If that control is now
// disabled, the keyboard would have nowhere to go, so the focus moves on along the tab order. When
// Start has been pressed and disabled, for example, Stop gets it, if that is enabled.
void TCheckWindow::KeepFocusUsable(HWND Focus)
{
    // Nothing to do when no control of this window had the focus, or when the one that had it can
    // still be used.
    if (!Focus || !IsChild(Handle(), Focus) || IsWindowEnabled(Focus)) return;
    // The focus has already gone to another control, and is left there.
    if (GetFocus() && GetFocus() != Focus) return;
    // The search passes over disabled and hidden controls.
    if (const HWND next = GetNextDlgTabItem(Handle(), Focus, FALSE)) SetFocus(next);
}

// The text as typed, unchecked; this and the other text getters only turn it from wide characters
// into a narrow string.
std::string TCheckWindow::DurationText()
{
    return Narrow(WindowTextOf(durationEdit_));
}

bool TCheckWindow::UntilStopped()
{
    return SendMessageW(untilStopped_, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// The selected item's index, counted from 0 in the order in which CreateControls filled the list.
int TCheckWindow::ShownStatistic()
{
    return static_cast<int>(SendMessageW(statistic_, CB_GETCURSEL, 0, 0));
}

int TCheckWindow::MainsChoice()
{
    return static_cast<int>(SendMessageW(mains_, CB_GETCURSEL, 0, 0));
}

bool TCheckWindow::BuiltinRules()
{
    return SendMessageW(builtin_, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

std::string TCheckWindow::SerialText()
{
    return Narrow(WindowTextOf(serial_));
}

std::string TCheckWindow::PartText()
{
    return Narrow(WindowTextOf(part_));
}

std::string TCheckWindow::OperatorText()
{
    return Narrow(WindowTextOf(operator_));
}

std::string TCheckWindow::ResultsText()
{
    return Narrow(WindowTextOf(results_));
}

// Makes the Serial box ready for the next number, and empties it first if Clear is set. When this
// window is not the active one, the focus is only noted and is given at the next activation.
void TCheckWindow::FocusSerial(bool Clear)
{
    if (Clear) ShowText(serial_, L"");
    // Not into a window in the background: the focus setting would bring
    // it to the front under the operator's hands.
    if (GetActiveWindow() == Handle())
        FocusChild(serial_);
    else
        FocusOnActivation(serial_);
}

void TCheckWindow::RedrawGrid()
{
    // The whole box is asked for: its paint draws the cells that changed
    // into the kept picture first, then copies all of it to the window.
    if (grid_.Handle()) InvalidateRect(grid_.Handle(), nullptr, FALSE);
}

std::optional<std::filesystem::path> TCheckWindow::AskLimitsFile(const std::filesystem::path &Current)
{
    // A filter is a row of name and pattern pairs, each part ended by a null, with one more null
    // at the end. The literal's own terminator is that last one.
    return AskOpenFile(Handle(), Current, {L"Limits (*.csv)\0*.csv\0All files (*.*)\0*.*\0", L"csv"});
}

std::optional<std::filesystem::path> TCheckWindow::AskReferenceFile(const std::filesystem::path &Current)
{
    return AskOpenFile(Handle(), Current, {L"Check reports (*.json)\0*.json\0All files (*.*)\0*.*\0", L"json"});
}

std::optional<std::filesystem::path> TCheckWindow::AskReportFile(const std::string &Suggested)
{
    return AskSaveFile(Handle(), Suggested, {L"HTML (*.html)\0*.html\0", L"html"});
}

// Asks for one call of TimerFired after Delay. A delay of zero, or below the system's minimum, is
// raised to that minimum.
void TCheckWindow::StartTimer(std::chrono::milliseconds Delay)
{
    // The system's timer is periodic: it is killed as it goes off.
    const auto ms = std::max<long long>(Delay.count(), USER_TIMER_MINIMUM);
    // The same identifier is used each time, so starting again while a timer is running replaces
    // it, and at most one is pending.
    SetTimer(Handle(), CheckTimerId, static_cast<UINT>(ms), nullptr);
}

void TCheckWindow::CancelTimer()
{
    KillTimer(Handle(), CheckTimerId);
}

void TCheckWindow::Raise()
{
    // Bringing a window to the front does not restore it from the taskbar, so that is done first.
    if (IsIconic(Handle())) ShowWindow(Handle(), SW_RESTORE);
    SetForegroundWindow(Handle());
}

// The window is destroyed within this call: WM_DESTROY is handled, and the control's WindowClosed
// called, before it returns. The window must not be used afterwards.
void TCheckWindow::Close()
{
    DestroyWindow(Handle());
}

// For the message loop, before it dispatches a message. True means that the message has been dealt
// with here, dispatching included, and must not be dispatched again. It finds the window from the
// message, so it needs no pointer to an open one.
bool TCheckWindow::HandleDialogKeys(const MSG &Message)
{
    // A message posted to the thread, such as WM_QUIT, has no window.
    if (!Message.hwnd) return false;
    // Key messages go to the control with the focus, so the window they belong to is looked up
    // from there.
    const HWND root = GetAncestor(Message.hwnd, GA_ROOT);
    if (!IsCheckWindow(root)) return false;
    return IsDialogMessageW(root, const_cast<MSG *>(&Message)) != 0;
}

// Handles the window's messages, and leaves to TWindow those that end in a break.
LRESULT TCheckWindow::HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam)
{
    // The controls' own messages, such as clicks and requests for colours, are answered first by
    // the handlers given in CreateControls. What they take does not reach the switch.
    if (LRESULT result = 0; controls_.Route(Message, WParam, LParam, result)) return result;
    switch (Message) {
    case WM_CREATE: {
        // Sets the font before the controls are made, as CreateControls passes it on to them.
        UseFont(MainFormFontDescription(), WindowDpi(Handle()));
        // Without all its controls the window is not made at all.
        try {
            CreateControls(reinterpret_cast<const CREATESTRUCTW *>(LParam)->hInstance);
        } catch (const std::exception &) {
            // An exception must not leave a window procedure through the system's code. The -1
            // makes the creation fail instead, and Open then throws in its own name.
            return -1;
        }
        RECT client{};
        GetClientRect(Handle(), &client);
        LayOut(client.right, client.bottom);
        return 0;
    }
    case WM_SIZE:
        // A size message that comes before the controls are made is passed over; WM_CREATE does
        // the first placing itself.
        if (statistic_) LayOut(LOWORD(LParam), HIWORD(LParam));
        return 0;
    case WM_NEXTDLGCTL: {
        // The dialog keys move the focus with this, as in a dialog: to the
        // control given, or the next (previous) one in the tab order; an
        // edit box's text is selected.
        const HWND target = LOWORD(LParam) ? reinterpret_cast<HWND>(WParam)
                                           : GetNextDlgTabItem(Handle(), GetFocus(), WParam != 0);
        if (!target) return 0;
        SetFocus(target);
        // Only a control that says it has a selection, as an edit box does, is sent this; 0 to -1
        // selects the whole text, so typing replaces it.
        if (SendMessageW(target, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageW(target, EM_SETSEL, 0, -1);
        return 0;
    }
    case WM_COMMAND:
        // Enter and Esc come as IDOK and IDCANCEL from the dialog keys: the
        // window has no default or cancel button, so nothing happens, but
        // for Enter in the Serial box, which starts the check (a barcode
        // scanner ends the number with it).
        if (LOWORD(WParam) == IDOK && GetFocus() == serial_) RunGuarded([this] { control_.SerialEnter(); });
        return 0;
    case WM_TIMER:
        // Another timer's message is left to the base class.
        if (WParam != CheckTimerId) break;
        // Killed before the control is told, because TimerFired may call StartTimer. In the other
        // order the newly started timer would be killed at once.
        KillTimer(Handle(), CheckTimerId);
        RunGuarded([this] { control_.TimerFired(); });
        return 0;
    case WM_SYSCOLORCHANGE:
        // The controls get their colours from the system's when they paint, so all of them are
        // repainted along with the window.
        RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        break;
    case WM_DESTROY:
        // A check in progress ends with the window, marked incomplete.
        KillTimer(Handle(), CheckTimerId);
        // The last call to the control from this window; the timer is stopped before it, so no new
        // tick is due after it.
        RunGuarded([this] { control_.WindowClosed(); });
        return 0;
    default:
        break;
    }
    return TWindow::HandleMessage(Message, WParam, LParam);
}

void TCheckWindow::DpiChanged()
{
    // The rectangles at the new resolution, in the system's frame.
    RECT client{};
    GetClientRect(Handle(), &client);
    // Needed even if the window keeps its size in pixels, since the places depend on the
    // resolution as well and WM_SIZE comes only with a change of size.
    LayOut(client.right, client.bottom);
}
