// A window's controls with what each does with the notices it sends its
// parent (a click, its colours, its drawing) and where the shared layout
// puts it. The parent routes the notices here, so that its own message
// handler does not grow with each control.
#pragma once

#include "window/FormLayout.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// The control's text as the system holds it.
std::wstring WindowTextOf(HWND Window);
// Sets the text only when it differs (setting it repaints the control);
// true when it did.
bool ShowText(HWND Window, const std::wstring &Text);

// Text in Text on the form's colour.
HBRUSH ColoursOnFace(HDC Dc, COLORREF Text);
// Labels and check boxes: the form's colour and its font colour.
HBRUSH FormColours(HDC Dc);

struct TControlHandlers {
    // BN_CLICKED; a failure goes to the error box.
    std::function<void()> Clicked{};
    // WM_CTLCOLORSTATIC / WM_CTLCOLOREDIT: sets the colours on the DC and
    // gives the background brush; null for the system's look.
    std::function<HBRUSH(HDC)> Colour{};
    // WM_DRAWITEM of an owner-drawn control.
    std::function<void(const DRAWITEMSTRUCT &)> Draw{};
    // CBN_SELCHANGE of a list; a failure goes to the error box.
    std::function<void()> Changed{};
};

// What a control is: its window class, text and styles, and its rectangle in
// the window's layout (TFormLayout, TCheckLayout).
template <class TLayout>
struct TControlSpecOf {
    int Id;
    DWORD ExStyle;
    const wchar_t *Class;
    const wchar_t *Text;
    DWORD Style;  // with WS_CHILD | WS_VISIBLE
    TRect TLayout::*Place;
};

// The notices, whatever layout places the controls.
class TControlNotices {
public:
    // A notice to the parent from one of the controls: true, with Result,
    // when the control's handler took it.
    bool Route(UINT Message, WPARAM WParam, LPARAM LParam, LRESULT &Result) const;
    void SetFont(HFONT Font) const;

protected:
    // Creates the control under Parent; throws when the system refuses.
    HWND Create(int Id, DWORD ExStyle, const wchar_t *Class, const wchar_t *Text, DWORD Style, HWND Parent,
                HINSTANCE Instance, TControlHandlers Handlers);
    void Keep(HWND Window, TControlHandlers Handlers);
    static void Place(HWND Window, const TRect &Rect);

private:
    struct TControl {
        HWND Window;
        TControlHandlers Handlers;
    };
    const TControl *Find(HWND Window) const;

    std::vector<TControl> controls_;
};

template <class TLayout>
class TControlsOf : public TControlNotices {
public:
    // Creates the control under Parent (creation order is tab order);
    // throws when the system refuses.
    HWND Add(const TControlSpecOf<TLayout> &Spec, HWND Parent, HINSTANCE Instance, TControlHandlers Handlers = {})
    {
        const HWND window =
            Create(Spec.Id, Spec.ExStyle, Spec.Class, Spec.Text, Spec.Style, Parent, Instance, std::move(Handlers));
        places_.push_back({window, Spec.Place});
        return window;
    }
    // A window made otherwise, placed and given the font with the others.
    void Adopt(HWND Window, TRect TLayout::*Place)
    {
        Keep(Window, {});
        places_.push_back({Window, Place});
    }
    // Every control where Layout puts it.
    void LayOut(const TLayout &Layout) const
    {
        for (const TPlaced &placed : places_) Place(placed.Window, Layout.*placed.Place);
    }

private:
    struct TPlaced {
        HWND Window;
        TRect TLayout::*Place;
    };
    std::vector<TPlaced> places_;
};

using TControlSpec = TControlSpecOf<TFormLayout>;
using TControls = TControlsOf<TFormLayout>;
