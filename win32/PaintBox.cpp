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

void TPaintBox::KeepPicture(bool Keep)
{
    keep_ = Keep;
    pictureKnown_ = false;
    drawn_.Forget();
}

void TPaintBox::Draw(HDC Dc, int Width, int Height)
{
    struct TEnd {
        TGdiCanvas &Canvas;
        ~TEnd() { Canvas.End(); }
    };
    canvas_.Begin(Dc);
    TEnd end{canvas_};
    if (OnPaint) OnPaint(canvas_, Width, Height);
}

void TPaintBox::DrawWhole(HDC Dc, int Width, int Height)
{
    // Whatever the cells showed before is not on Dc; the cells drawn are
    // named only for this drawing, not gathered from one to the next.
    drawn_.Forget();
    drawn_.ClearChanged();
    const RECT all{0, 0, Width, Height};
    ::FillRect(Dc, &all, GetSysColorBrush(COLOR_BTNFACE));
    struct TClear {
        TDrawnCells &Drawn;
        ~TClear() { Drawn.ClearChanged(); }
    } clear{drawn_};
    Draw(Dc, Width, Height);
}

std::vector<RECT> TPaintBox::DrawPicture(int Width, int Height)
{
    std::vector<RECT> drawn;
    // The background is asked for at every paint (a table look-up): a new
    // system colour shows in the gaps between the cells without a message,
    // which only top-level windows are sent.
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    if (!pictureKnown_ || Width != pictureWidth_ || Height != pictureHeight_ || face != pictureFace_) {
        const RECT all{0, 0, Width, Height};
        ::FillRect(buffer_.Dc(), &all, GetSysColorBrush(COLOR_BTNFACE));
        drawn_.Forget();
        pictureWidth_ = Width;
        pictureHeight_ = Height;
        pictureFace_ = face;
        drawn.push_back(all);
    }
    drawn_.ClearChanged();
    // Part of it may be drawn when OnPaint fails: what the picture shows is
    // then not known.
    pictureKnown_ = false;
    Draw(buffer_.Dc(), Width, Height);
    pictureKnown_ = true;
    if (drawn.empty())
        for (const TRect &strip : JoinColumns(drawn_.Changed()))
            drawn.push_back({strip.Left, strip.Top, strip.Right, strip.Bottom});
    drawn_.ClearChanged();
    return drawn;
}

bool TPaintBox::PictureReady(HDC Like, int Width, int Height)
{
    const HDC before = buffer_.Dc();
    const int width = buffer_.Width(), height = buffer_.Height();
    if (!buffer_.Ensure(Like, Width, Height)) return false;
    // A bitmap made anew holds nothing drawn.
    if (buffer_.Dc() != before || buffer_.Width() != width || buffer_.Height() != height) pictureKnown_ = false;
    return true;
}

void TPaintBox::Paint(HDC Target, int Width, int Height)
{
    if (!Target || Width <= 0 || Height <= 0) return;
    // Without an off-screen bitmap (out of GDI resources) the picture is
    // drawn straight onto the window.
    if (!PictureReady(Target, Width, Height)) {
        DrawWhole(Target, Width, Height);
        return;
    }
    if (keep_)
        DrawPicture(Width, Height);
    else
        DrawWhole(buffer_.Dc(), Width, Height);
    BitBlt(Target, 0, 0, Width, Height, buffer_.Dc(), 0, 0, SRCCOPY);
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
    const int width = Width(), height = Height();
    if (!keep_ || width <= 0 || height <= 0) {
        Paint(dc, width, height);
        return;
    }
    if (!PictureReady(dc, width, height)) {
        DrawWhole(dc, width, height);
        return;
    }
    // Only the columns' strips that were drawn go to the window: the rest
    // of it shows the picture already.
    for (const RECT &strip : DrawPicture(width, height))
        BitBlt(dc, strip.left, strip.top, strip.right - strip.left, strip.bottom - strip.top, buffer_.Dc(),
               strip.left, strip.top, SRCCOPY);
}

void TPaintBox::PaintRequested()
{
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(Handle(), &paint);
    struct TEnd {
        HWND Window;
        PAINTSTRUCT &Paint;
        ~TEnd() { EndPaint(Window, &Paint); }
    } end{Handle(), paint};
    if (!dc) return;
    // A failure must not unwind through the system's code: it is caught
    // here and handed on outside the paint.
    try {
        const int width = Width(), height = Height();
        if (!keep_ || width <= 0 || height <= 0) {
            Paint(dc, width, height);
            return;
        }
        if (!PictureReady(dc, width, height)) {
            DrawWhole(dc, width, height);
            return;
        }
        const std::vector<RECT> drawn = DrawPicture(width, height);
        const RECT &asked = paint.rcPaint;
        BitBlt(dc, asked.left, asked.top, asked.right - asked.left, asked.bottom - asked.top, buffer_.Dc(),
               asked.left, asked.top, SRCCOPY);
        // Cells that changed since the paint was asked for go to the window
        // with the next one.
        for (const RECT &strip : drawn) {
            const bool inside = strip.left >= asked.left && strip.top >= asked.top && strip.right <= asked.right &&
                                strip.bottom <= asked.bottom;
            if (!inside) InvalidateRect(Handle(), &strip, FALSE);
        }
    } catch (...) {
        if (OnPaintError) {
            const std::exception_ptr failure = std::current_exception();
            RunGuarded([&] { OnPaintError(failure); });
        }
    }
}

LRESULT TPaintBox::HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam)
{
    switch (Message) {
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        PaintRequested();
        return 0;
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
