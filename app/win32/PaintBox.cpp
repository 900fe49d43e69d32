/*
 * Runs a child window whose picture is drawn by the OnPaint callback, normally into an off-screen
 * bitmap so that no half-drawn frame shows. Create registers the window class if needed and passes
 * the object along, and WindowProc keeps that pointer in the window's user data to route messages
 * back. System paints and PaintNow both end in Paint, which reuses the bitmap until the size
 * changes. The object and its window may go in either order, since each clears its link to the
 * other.
 */
#include "PaintBox.h"

#include "ErrorHandling.h"

namespace {

constexpr const wchar_t *PaintBoxClass = L"ZavTestbedPaintBox";

void RegisterPaintBoxClass(HINSTANCE Instance, WNDPROC Procedure)
{
    WNDCLASSEXW windowClass{};
    if (GetClassInfoExW(Instance, PaintBoxClass, &windowClass)) return;
    windowClass.cbSize = sizeof windowClass;
    // The grid is laid out from the whole size: any change repaints all of it.
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = Instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = nullptr;  // the paint covers everything
    windowClass.lpszClassName = PaintBoxClass;
    RegisterClassExW(&windowClass);
}

} // namespace

// The window is not destroyed here, only cut loose: messages that still reach it find a null box
// and skip the callbacks.
TPaintBox::~TPaintBox()
{
    ReleaseBuffer();
    if (handle_ && IsWindow(handle_)) SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
}

void TPaintBox::Create(HWND Parent, int Id, HINSTANCE Instance)
{
    RegisterPaintBoxClass(Instance, WindowProc);
    // The window starts with no size, and Paint returns early until the owner gives it one.
    handle_ = CreateWindowExW(0, PaintBoxClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, Parent,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)), Instance, this);
}

bool TPaintBox::EnsureBuffer(HDC Like, int Width, int Height)
{
    if (bufferDc_ && bufferWidth_ == Width && bufferHeight_ == Height) return true;
    ReleaseBuffer();
    bufferDc_ = CreateCompatibleDC(Like);
    // Made from Like, not from the new memory context, which starts with a one-pixel monochrome
    // bitmap and would yield a monochrome buffer.
    buffer_ = bufferDc_ ? CreateCompatibleBitmap(Like, Width, Height) : nullptr;
    if (!buffer_) {
        // Drops a context left without its bitmap, so that the next paint starts afresh.
        ReleaseBuffer();
        return false;
    }
    previousBitmap_ = SelectObject(bufferDc_, buffer_);
    bufferWidth_ = Width;
    bufferHeight_ = Height;
    return true;
}

void TPaintBox::ReleaseBuffer()
{
    // A bitmap cannot be deleted while it is selected into a context, so the original one goes
    // back first.
    if (bufferDc_ && previousBitmap_) SelectObject(bufferDc_, previousBitmap_);
    if (buffer_) DeleteObject(buffer_);
    if (bufferDc_) DeleteDC(bufferDc_);
    bufferDc_ = nullptr;
    buffer_ = nullptr;
    previousBitmap_ = nullptr;
    bufferWidth_ = bufferHeight_ = 0;
}

void TPaintBox::Paint(HDC Target, int Width, int Height)
{
    if (!Target || Width <= 0 || Height <= 0) return;
    // Without an off-screen bitmap (out of GDI resources) the picture is
    // drawn straight onto the window.
    const HDC dc = EnsureBuffer(Target, Width, Height) ? bufferDc_ : Target;
    const RECT all{0, 0, Width, Height};
    ::FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
    // Ends the canvas even when OnPaint throws, and before the copy below. After a throw the copy
    // is skipped, so a buffered window keeps its last picture.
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

// Draws at once instead of waiting for WM_PAINT. An exception from OnPaint goes to the caller,
// after the context is released, and not to OnPaintError.
void TPaintBox::PaintNow()
{
    if (!handle_) return;
    RECT client{};
    GetClientRect(handle_, &client);
    const HDC dc = GetDC(handle_);
    if (!dc) return;
    struct TRelease {
        HWND Window;
        HDC Dc;
        ~TRelease() { ReleaseDC(Window, Dc); }
    } release{handle_, dc};
    Paint(dc, client.right, client.bottom);
}

LRESULT CALLBACK TPaintBox::WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam)
{
    if (Message == WM_NCCREATE) {
        const auto *create = reinterpret_cast<const CREATESTRUCTW *>(LParam);
        SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto *box = reinterpret_cast<TPaintBox *>(GetWindowLongPtrW(Window, GWLP_USERDATA));
    switch (Message) {
    case WM_ERASEBKGND:
        // Claims the erase as done, so no background flashes up before the picture is copied in.
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        const HDC dc = BeginPaint(Window, &paint);
        if (box && dc) {
            RECT client{};
            GetClientRect(Window, &client);
            // A failure must not unwind through the system's code: it is
            // caught here and handed on outside the paint.
            try {
                box->Paint(dc, client.right, client.bottom);
            } catch (...) {
                if (box->OnPaintError) {
                    const std::exception_ptr failure = std::current_exception();
                    RunGuarded([&] { box->OnPaintError(failure); });
                }
            }
        }
        // Pairs with BeginPaint on every path, with no box or after a failed drawing too.
        EndPaint(Window, &paint);
        return 0;
    }
    case WM_LBUTTONDOWN:
        if (box && box->OnMouseDown) {
            // Each half is a signed coordinate: 0xFFFB must read as -5, not 65531.
            const int x = static_cast<short>(LOWORD(LParam)), y = static_cast<short>(HIWORD(LParam));
            RunGuarded([&] { box->OnMouseDown(x, y); });
            return 0;
        }
        break;
    case WM_NCDESTROY:
        // From here on PaintNow and the destructor leave the dead window alone.
        if (box) box->handle_ = nullptr;
        SetWindowLongPtrW(Window, GWLP_USERDATA, 0);
        break;
    default:
        break;
    }
    return DefWindowProcW(Window, Message, WParam, LParam);
}
