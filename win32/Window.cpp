#include "win32/Window.h"

#include "window/ErrorReport.h"

TWindow::~TWindow()
{
    if (handle_ && IsWindow(handle_)) SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
}

void RegisterWindowClass(HINSTANCE Instance, const wchar_t *Name, WNDPROC Procedure, UINT Style, HBRUSH Background,
                         HICON Icon)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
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

LRESULT TWindow::HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam)
{
    return DefWindowProcW(handle_, Message, WParam, LParam);
}

LRESULT CALLBACK TWindow::Procedure(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam)
{
    if (Message == WM_NCCREATE) {
        auto *created = static_cast<TWindow *>(reinterpret_cast<const CREATESTRUCTW *>(LParam)->lpCreateParams);
        created->handle_ = Window;
        SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    auto *window = reinterpret_cast<TWindow *>(GetWindowLongPtrW(Window, GWLP_USERDATA));
    if (!window) return DefWindowProcW(Window, Message, WParam, LParam);
    if (Message == WM_NCDESTROY) {
        SetWindowLongPtrW(Window, GWLP_USERDATA, 0);
        window->handle_ = nullptr;
        const LRESULT result = DefWindowProcW(Window, Message, WParam, LParam);
        // Last: the object may delete itself here.
        RunGuarded([window] { window->Destroyed(); });
        return result;
    }
    try {
        return window->HandleMessage(Message, WParam, LParam);
    } catch (...) {
        HandleException(std::current_exception());
        return 0;
    }
}
