// A window's controls with what each does with the notices it sends its
// parent (a click, its colours, its drawing) and where the shared layout
// puts it. The parent routes the notices here, so that its own message
// handler does not grow with each control.
#pragma once

#include "FormLayout.h"

#include <windows.h>

#include <functional>
#include <vector>

struct TControlHandlers {
    // BN_CLICKED; a failure goes to the error box.
    std::function<void()> Clicked;
    // WM_CTLCOLORSTATIC / WM_CTLCOLOREDIT: sets the colours on the DC and
    // gives the background brush; null for the system's look.
    std::function<HBRUSH(HDC)> Colour;
    // WM_DRAWITEM of an owner-drawn control.
    std::function<void(const DRAWITEMSTRUCT &)> Draw;
};

// What a control is: its window class, text and styles, and its rectangle in
// the form's layout.
struct TControlSpec {
    int Id;
    DWORD ExStyle;
    const wchar_t *Class;
    const wchar_t *Text;
    DWORD Style;  // with WS_CHILD | WS_VISIBLE
    TRect TFormLayout::*Place;
};

class TControls {
public:
    // Creates the control under Parent (creation order is tab order);
    // throws when the system refuses.
    HWND Add(const TControlSpec &Spec, HWND Parent, HINSTANCE Instance, TControlHandlers Handlers = {});
    // A window made otherwise, placed and given the font with the others.
    void Adopt(HWND Window, TRect TFormLayout::*Place);

    // A notice to the parent from one of the controls: true, with Result,
    // when the control's handler took it.
    bool Route(UINT Message, WPARAM WParam, LPARAM LParam, LRESULT &Result) const;
    // Every control where Layout puts it.
    void LayOut(const TFormLayout &Layout) const;
    void SetFont(HFONT Font) const;

private:
    struct TControl {
        HWND Window;
        TRect TFormLayout::*Place;
        TControlHandlers Handlers;
    };
    const TControl *Find(HWND Window) const;

    std::vector<TControl> controls_;
};
