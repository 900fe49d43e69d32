/*
 * Keeps a list of child controls with their handlers and turns the messages those controls send
 * their parent into calls of these handlers. Keep fills the list, for controls made by Create or
 * elsewhere; Route looks the sender up there by its handle, and a false return leaves the message
 * to the caller. Free helpers read and set control text and choose colours for the colour
 * handlers.
 */
#include "win32/Controls.h"

#include "window/ErrorReport.h"

#include <algorithm>
#include <stdexcept>

std::wstring WindowTextOf(HWND Window)
{
    const int length = GetWindowTextLengthW(Window);
    if (length <= 0) return {};
    // One more than the length, for the terminating null: "abc" needs 4 characters.
    std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1);
    const int copied = GetWindowTextW(Window, buffer.data(), length + 1);
    // The length asked for may exceed the real one, so the count copied decides, with a failed
    // read giving an empty string.
    return std::wstring(buffer.data(), static_cast<std::size_t>(std::max(copied, 0)));
}

bool ShowText(HWND Window, const std::wstring &Text)
{
    if (WindowTextOf(Window) == Text) return false;
    SetWindowTextW(Window, Text.c_str());
    return true;
}

HBRUSH ColoursOnFace(HDC Dc, COLORREF Text)
{
    SetTextColor(Dc, Text);
    SetBkColor(Dc, GetSysColor(COLOR_BTNFACE));
    // A system brush, which the caller must not delete.
    return GetSysColorBrush(COLOR_BTNFACE);
}

HBRUSH FormColours(HDC Dc)
{
    return ColoursOnFace(Dc, GetSysColor(COLOR_WINDOWTEXT));
}

HWND TControlNotices::Create(int Id, DWORD ExStyle, const wchar_t *Class, const wchar_t *Text, DWORD Style,
                             HWND Parent, HINSTANCE Instance, TControlHandlers Handlers)
{
    // Made with no size; the control cannot be seen until Place gives it a rectangle.
    const HWND window = CreateWindowExW(ExStyle, Class, Text, WS_CHILD | WS_VISIBLE | Style, 0, 0, 0, 0, Parent,
                                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)), Instance, nullptr);
    Keep(window, std::move(Handlers));
    return window;
}

void TControlNotices::Keep(HWND Window, TControlHandlers Handlers)
{
    // Checked before storing, so the list never holds a null handle.
    if (!Window) throw std::runtime_error("Cannot create the window's controls");
    controls_.push_back({Window, std::move(Handlers)});
}

void TControlNotices::Place(HWND Window, const TRect &Rect)
{
    MoveWindow(Window, Rect.Left, Rect.Top, Rect.Right - Rect.Left, Rect.Bottom - Rect.Top, TRUE);
}

// The pointer holds until the next Keep, which may move the list's elements.
const TControlNotices::TControl *TControlNotices::Find(HWND Window) const
{
    // Menu and accelerator commands carry no control handle.
    if (!Window) return nullptr;
    for (const TControl &control : controls_)
        if (control.Window == Window) return &control;
    return nullptr;
}

bool TControlNotices::Route(UINT Message, WPARAM WParam, LPARAM LParam, LRESULT &Result) const
{
    switch (Message) {
    case WM_COMMAND: {
        const TControl *control = Find(reinterpret_cast<HWND>(LParam));
        if (!control) return false;
        const std::function<void()> *handler = HIWORD(WParam) == BN_CLICKED      ? &control->Handlers.Clicked
                                             : HIWORD(WParam) == CBN_SELCHANGE ? &control->Handlers.Changed
                                                                               : nullptr;
        // A control with no handler for this notice counts as not handled.
        if (!handler || !*handler) return false;
        RunGuarded(*handler);
        Result = 0;
        return true;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT: {
        const TControl *control = Find(reinterpret_cast<HWND>(LParam));
        if (!control || !control->Handlers.Colour) return false;
        const HBRUSH brush = control->Handlers.Colour(reinterpret_cast<HDC>(WParam));
        if (!brush) return false;
        Result = reinterpret_cast<LRESULT>(brush);
        return true;
    }
    case WM_DRAWITEM: {
        const auto *item = reinterpret_cast<const DRAWITEMSTRUCT *>(LParam);
        const TControl *control = item ? Find(item->hwndItem) : nullptr;
        if (!control || !control->Handlers.Draw) return false;
        control->Handlers.Draw(*item);
        Result = TRUE;
        return true;
    }
    default:
        return false;
    }
}

void TControlNotices::SetFont(HFONT Font) const
{
    // The controls do not own the font, so it must outlive their use of it.
    for (const TControl &control : controls_)
        SendMessageW(control.Window, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
}
