// A system window linked to the object that handles its messages: the class
// registered once, the handle-to-object link set on WM_NCCREATE and dropped
// on WM_NCDESTROY, and no failure let through the system's code. What every
// window of the program does alike is here once: it follows a change of
// resolution (WM_DPICHANGED), a window with controls gives the focus back to
// the control that had it when it is activated again, and a window that
// owns itself is deleted when it goes.
#pragma once

#include "display/Canvas.h"

#include <windows.h>

#include <optional>

// Registers the window class Name with Procedure, once per program.
void RegisterWindowClass(HINSTANCE Instance, const wchar_t *Name, WNDPROC Procedure, UINT Style, HBRUSH Background,
                         HICON Icon = nullptr);

class TWindow {
public:
    TWindow(const TWindow &) = delete;
    TWindow &operator=(const TWindow &) = delete;

    HWND Handle() const { return handle_; }
    // The resolution the window is laid out at, and its controls' font at
    // it (null for a window without one).
    int Dpi() const { return dpi_; }
    HFONT Font() const { return font_; }

protected:
    // What the window does on activation: the system's handling, or the
    // focus back to the control that had it, as in a dialog.
    enum class TActivation { System, RestoreFocus };

    explicit TWindow(TActivation Activation = TActivation::System) : activation_(Activation) {}
    // Unlinks a window that is still there; the owner destroys it. Deletes
    // the font.
    virtual ~TWindow();

    // Registers the window class Name for this kind of window, once.
    static void RegisterWindowClass(HINSTANCE Instance, const wchar_t *Name, UINT Style, HBRUSH Background,
                                    HICON Icon = nullptr);
    // Creates the window linked to this object; the handle is set from
    // WM_NCCREATE on. Null when the system refused.
    HWND Create(DWORD ExStyle, const wchar_t *Class, const wchar_t *Text, DWORD Style, int X, int Y, int Width,
                int Height, HWND Parent, HMENU Menu, HINSTANCE Instance);
    // From here on the object goes with its window: it is deleted after
    // WM_NCDESTROY.
    void OwnItself() { ownsItself_ = true; }
    bool OwnsItself() const { return ownsItself_; }

    // The window is laid out at Dpi, its controls in a font made from
    // Description at it; on a change of resolution both follow.
    void UseFont(const TFont &Description, int Dpi);
    // The focus to Control, which also has it back when the window is
    // activated again.
    void FocusChild(HWND Control);
    // The control that gets the focus when the window is next activated,
    // leaving the focus where it is now.
    void FocusOnActivation(HWND Control) { lastFocus_ = Control; }

    // A message to this window; by default the system's handling. A failure
    // goes to the error box and the message counts as handled.
    virtual LRESULT HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam);
    // After a change of resolution: the window has the size the system
    // suggests (and the font at the new resolution); its controls are
    // placed again here.
    virtual void DpiChanged() {}
    // The control the focus goes to on activation when the one that had it
    // is gone or disabled: the first in the tab order.
    virtual HWND FirstFocus() const;
    // The window has gone (WM_NCDESTROY); the handle is null again. A window
    // that owns itself is deleted right after.
    virtual void Destroyed() {}

private:
    static LRESULT CALLBACK Procedure(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
    LRESULT HandleCommonMessage(UINT Message, WPARAM WParam, LPARAM LParam);

    HWND handle_ = nullptr;
    TActivation activation_;
    bool ownsItself_ = false;
    int dpi_ = 96;
    std::optional<TFont> fontDescription_;
    HFONT font_ = nullptr;
    HWND lastFocus_ = nullptr;
};
