/*
 * Keeps one record per child window, so that a notice carrying only a window handle can be matched
 * to its handlers. Add and Adopt fill the list, Route looks the sender up through Find and runs
 * the handler for that message, and LayOut and SetFont go over the whole list. Controls start with
 * an empty rectangle, so LayOut has to follow once they are added.
 */
#include "Controls.h"

#include "ErrorReport.h"

#include <stdexcept>

HWND TControls::Add(const TControlSpec &Spec, HWND Parent, HINSTANCE Instance, TControlHandlers Handlers)
{
    const HWND window =
        CreateWindowExW(Spec.ExStyle, Spec.Class, Spec.Text, WS_CHILD | WS_VISIBLE | Spec.Style, 0, 0, 0, 0, Parent,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(Spec.Id)), Instance, nullptr);
    if (!window) throw std::runtime_error("Cannot create the window's controls");
    controls_.push_back({window, Spec.Place, std::move(Handlers)});
    return window;
}

void TControls::Adopt(HWND Window, TRect TFormLayout::*Place)
{
    if (!Window) throw std::runtime_error("Cannot create the window's controls");
    controls_.push_back({Window, Place, {}});
}

// The pointer holds only until the next Add or Adopt, which may move the vector's elements.
const TControls::TControl *TControls::Find(HWND Window) const
{
    // WM_COMMAND from a menu or an accelerator carries no window handle, so it ends here.
    if (!Window) return nullptr;
    for (const TControl &control : controls_)
        if (control.Window == Window) return &control;
    return nullptr;
}

bool TControls::Route(UINT Message, WPARAM WParam, LPARAM LParam, LRESULT &Result) const
{
    switch (Message) {
    case WM_COMMAND: {
        const TControl *control = Find(reinterpret_cast<HWND>(LParam));
        if (!control || HIWORD(WParam) != BN_CLICKED || !control->Handlers.Clicked) return false;
        // A click whose handler throws still counts as taken, because RunGuarded absorbs the
        // failure.
        RunGuarded(control->Handlers.Clicked);
        Result = 0;
        return true;
    }
    // A disabled or read-only edit box sends WM_CTLCOLORSTATIC, so both messages share one path.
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

void TControls::LayOut(const TFormLayout &Layout) const
{
    for (const TControl &control : controls_) {
        const TRect &rect = Layout.*control.Place;
        MoveWindow(control.Window, rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top, TRUE);
    }
}

void TControls::SetFont(HFONT Font) const
{
    // WM_SETFONT hands over no ownership: Font must outlive its use by the controls.
    for (const TControl &control : controls_)
        SendMessageW(control.Window, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
}
