// A system window linked to the object that handles its messages: the class
// registered once, the handle-to-object link set on WM_NCCREATE and dropped
// on WM_NCDESTROY, and no failure let through the system's code.
#pragma once

#include <windows.h>

// Registers the window class Name with Procedure, once per program.
void RegisterWindowClass(HINSTANCE Instance, const wchar_t *Name, WNDPROC Procedure, UINT Style, HBRUSH Background,
                         HICON Icon = nullptr);

class TWindow {
public:
    TWindow(const TWindow &) = delete;
    TWindow &operator=(const TWindow &) = delete;

    HWND Handle() const { return handle_; }

protected:
    TWindow() = default;
    // Unlinks a window that is still there; the owner destroys it.
    virtual ~TWindow();

    // Registers the window class Name for this kind of window, once.
    static void RegisterWindowClass(HINSTANCE Instance, const wchar_t *Name, UINT Style, HBRUSH Background,
                                    HICON Icon = nullptr);
    // Creates the window linked to this object; the handle is set from
    // WM_NCCREATE on. Null when the system refused.
    HWND Create(DWORD ExStyle, const wchar_t *Class, const wchar_t *Text, DWORD Style, int X, int Y, int Width,
                int Height, HWND Parent, HMENU Menu, HINSTANCE Instance);

    // A message to this window; by default the system's handling. A failure
    // goes to the error box and the message counts as handled.
    virtual LRESULT HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam);
    // The window has gone (WM_NCDESTROY); the handle is null again.
    virtual void Destroyed() {}

private:
    static LRESULT CALLBACK Procedure(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);

    HWND handle_ = nullptr;
};
