/*
 * Ties a window handle to its C++ object and turns the handle's messages into virtual calls.
 * Create passes the object as the creation parameter, and Procedure stores it in the window's user
 * data at WM_NCCREATE and reads it back for the messages that follow. HandleCommonMessage sees
 * them first, for resolution changes and the remembered focus, and passes the rest to
 * HandleMessage. At WM_NCDESTROY the tie is cut before Destroyed runs and an object that owns
 * itself is deleted.
 */
#include "win32/Window.h"

#include "win32/Dpi.h"
#include "window/ErrorReport.h"

TWindow::~TWindow()
{
    // A window may outlast its object; without the pointer its further messages go to
    // DefWindowProcW instead of a destroyed object.
    if (handle_ && IsWindow(handle_)) SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
    if (font_) DeleteObject(font_);
}

void RegisterWindowClass(HINSTANCE Instance, const wchar_t *Name, WNDPROC Procedure, UINT Style, HBRUSH Background,
                         HICON Icon)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    // A name already registered keeps its first style, brush and icon; the arguments of later
    // calls are ignored.
    if (GetClassInfoExW(Instance, Name, &windowClass)) return;
    windowClass.style = Style;
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = Instance;
    windowClass.hIcon = Icon;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = Background;
    windowClass.lpszClassName = Name;
    RegisterClassExW(&windowClass);
}

void TWindow::RegisterWindowClass(HINSTANCE Instance, const wchar_t *Name, UINT Style, HBRUSH Background,
                                  HICON Icon)
{
    ::RegisterWindowClass(Instance, Name, Procedure, Style, Background, Icon);
}

HWND TWindow::Create(DWORD ExStyle, const wchar_t *Class, const wchar_t *Text, DWORD Style, int X, int Y,
                     int Width, int Height, HWND Parent, HMENU Menu, HINSTANCE Instance)
{
    return CreateWindowExW(ExStyle, Class, Text, Style, X, Y, Width, Height, Parent, Menu, Instance, this);
}

void TWindow::UseFont(const TFont &Description, int Dpi)
{
    dpi_ = Dpi;
    fontDescription_ = Description;
    if (font_) DeleteObject(font_);
    font_ = CreateWindowFont(Description, Dpi);
}

void TWindow::FocusChild(HWND Control)
{
    lastFocus_ = Control;
    SetFocus(Control);
}

HWND TWindow::FirstFocus() const
{
    return GetNextDlgTabItem(handle_, nullptr, FALSE);
}

LRESULT TWindow::HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam)
{
    return DefWindowProcW(handle_, Message, WParam, LParam);
}

LRESULT TWindow::HandleCommonMessage(UINT Message, WPARAM WParam, LPARAM LParam)
{
    switch (Message) {
    case WM_DPICHANGED: {
        // On a screen of another resolution, or its scale changed: the font
        // at the new one, and the size the system suggests.
        dpi_ = HIWORD(WParam);
        const RECT &suggested = *reinterpret_cast<const RECT *>(LParam);
        if (fontDescription_)
            font_ = ChangeWindowDpi(handle_, font_, *fontDescription_, dpi_, suggested);
        else
            SetWindowPos(handle_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                         suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
        DpiChanged();
        return 0;
    }
    case WM_ACTIVATE:
        if (activation_ != TActivation::RestoreFocus) break;
        // On deactivation the focus is still on the child, so it can be noted for the next
        // activation.
        if (LOWORD(WParam) == WA_INACTIVE) {
            const HWND focus = GetFocus();
            if (focus && IsChild(handle_, focus)) lastFocus_ = focus;
        } else if (!HIWORD(WParam)) {
            // The remembered control may have been destroyed or disabled meanwhile. A nonzero high
            // word means a minimized window, which is given no focus.
            if (!lastFocus_ || !IsWindow(lastFocus_) || !IsWindowEnabled(lastFocus_)) lastFocus_ = FirstFocus();
            if (lastFocus_) SetFocus(lastFocus_);
        }
        // DefWindowProcW would move the focus to the window itself, away from the control just
        // chosen.
        return 0;
    default:
        break;
    }
    return HandleMessage(Message, WParam, LParam);
}

LRESULT CALLBACK TWindow::Procedure(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam)
{
    if (Message == WM_NCCREATE) {
        auto *created = static_cast<TWindow *>(reinterpret_cast<const CREATESTRUCTW *>(LParam)->lpCreateParams);
        // WM_CREATE and other messages arrive before CreateWindowExW returns, and their handlers
        // already need the handle.
        created->handle_ = Window;
        SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    auto *window = reinterpret_cast<TWindow *>(GetWindowLongPtrW(Window, GWLP_USERDATA));
    // A top-level window gets WM_GETMINMAXINFO even before WM_NCCREATE, when no object is stored
    // yet.
    if (!window) return DefWindowProcW(Window, Message, WParam, LParam);
    if (Message == WM_NCDESTROY) {
        SetWindowLongPtrW(Window, GWLP_USERDATA, 0);
        // With the handle null, the destructor run by the deletion below leaves the dying window
        // alone.
        window->handle_ = nullptr;
        const LRESULT result = DefWindowProcW(Window, Message, WParam, LParam);
        // Last: the object may be deleted here.
        RunGuarded([window] {
            window->Destroyed();
            if (window->ownsItself_) delete window;
        });
        return result;
    }
    // An exception must not unwind into the system code that called this procedure; it is reported
    // and the message answered with 0.
    try {
        return window->HandleCommonMessage(Message, WParam, LParam);
    } catch (...) {
        HandleException(std::current_exception());
        return 0;
    }
}
