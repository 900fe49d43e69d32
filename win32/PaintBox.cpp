#include "win32/PaintBox.h"

#include "win32/ErrorBox.h"

namespace {

constexpr const wchar_t *PaintBoxClass = L"ZavTestbedPaintBox";
constexpr const wchar_t *DoubleClickPaintBoxClass = L"ZavTestbedPaintBoxDblClk";

RECT ClientOf(HWND Window)
{
    RECT client{};
    if (Window) GetClientRect(Window, &client);
    return client;
}

} // namespace

void TPaintBox::Create(HWND Parent, int Id, HINSTANCE Instance, bool DoubleClicks)
{
    // The grid is laid out from the whole size: any change repaints all of
    // it; the paint covers everything, so there is no background.
    const wchar_t *const name = DoubleClicks ? DoubleClickPaintBoxClass : PaintBoxClass;
    RegisterWindowClass(Instance, name, CS_HREDRAW | CS_VREDRAW | (DoubleClicks ? CS_DBLCLKS : 0), nullptr);
    TWindow::Create(0, name, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, Parent,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)), Instance);
}

int TPaintBox::Width() const
{
    return ClientOf(Handle()).right;
}

int TPaintBox::Height() const
{
    return ClientOf(Handle()).bottom;
}

void TPaintBox::Paint(HDC Target, int Width, int Height)
{
    if (!Target || Width <= 0 || Height <= 0) return;
    // Without an off-screen bitmap (out of GDI resources) the picture is
    // drawn straight onto the window.
    const HDC dc = buffer_.Ensure(Target, Width, Height) ? buffer_.Dc() : Target;
    const RECT all{0, 0, Width, Height};
    ::FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
    struct TEnd {
        TGdiCanvas &Canvas;
        ~TEnd() { Canvas.End(); }
    };
    {
        canvas_.Begin(dc);
        TEnd end{canvas_};
        if (OnPaint) OnPaint(canvas_, Width, Height);
    }
    if (dc != Target) BitBlt(Target, 0, 0, Width, Height, dc, 0, 0, SRCCOPY);
}

void TPaintBox::PaintNow()
{
    if (!Handle()) return;
    const HDC dc = GetDC(Handle());
    if (!dc) return;
    struct TRelease {
        HWND Window;
        HDC Dc;
        ~TRelease() { ReleaseDC(Window, Dc); }
    } release{Handle(), dc};
    Paint(dc, Width(), Height());
}

LRESULT TPaintBox::HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam)
{
    switch (Message) {
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        const HDC dc = BeginPaint(Handle(), &paint);
        if (dc) {
            // A failure must not unwind through the system's code: it is
            // caught here and handed on outside the paint.
            try {
                Paint(dc, Width(), Height());
            } catch (...) {
                if (OnPaintError) {
                    const std::exception_ptr failure = std::current_exception();
                    RunGuarded([&] { OnPaintError(failure); });
                }
            }
        }
        EndPaint(Handle(), &paint);
        return 0;
    }
    case WM_LBUTTONDOWN:
        if (OnMouseDown) {
            const int x = static_cast<short>(LOWORD(LParam)), y = static_cast<short>(HIWORD(LParam));
            RunGuarded([&] { OnMouseDown(x, y); });
            return 0;
        }
        break;
    case WM_LBUTTONDBLCLK:
        if (OnDoubleClick) {
            const int x = static_cast<short>(LOWORD(LParam)), y = static_cast<short>(HIWORD(LParam));
            RunGuarded([&] { OnDoubleClick(x, y); });
            return 0;
        }
        break;
    default:
        break;
    }
    return TWindow::HandleMessage(Message, WParam, LParam);
}
