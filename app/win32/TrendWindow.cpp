/*
 * Shows one channel's recorded samples in a top-level window filled by a paint box. Open creates
 * the object and its window, then registers the object's trace so that deliveries are written into
 * it. Refresh only invalidates the plot; the paint that follows copies the samples under DataMutex
 * and draws from the copy. When the window is destroyed, the Closed callback runs first, then the
 * object is deleted and its destructor withdraws the trace.
 */
#include "TrendWindow.h"

#include "Clock.h"
#include "DecimalSeparator.h"
#include "Dpi.h"
#include "ErrorHandling.h"
#include "FormLayout.h"
#include "MainUnit.h"
#include "WideText.h"
#include "WindowPlacement.h"
#include "WindowText.h"

#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

constexpr wchar_t TrendClass[] = L"ZavTestbedTrend";

TColor Colour(int Index)
{
    // A COLORREF keeps red in its lowest byte, so 0x00C86F1F comes out as {0x1F, 0x6F, 0xC8}.
    const COLORREF colour = GetSysColor(Index);
    return {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
}

} // namespace

std::wstring TrendWindowTitle(int Channel)
{
    return L"Channel " + std::to_wstring(Channel) + L" - " + Widen(MainFormCaption);
}

TTrendWindow::TTrendWindow(int Channel, std::function<void(TTrendWindow *)> Closed)
    : channel_(Channel), closed_(std::move(Closed))
{
}

TTrendWindow::~TTrendWindow()
{
    // Under the lock: no delivery can be writing into the trace as it goes.
    SetTrace(channel_, nullptr);
}

// The window owns the object: the caller must not delete the returned pointer, and must drop it
// when Closed is called with it.
TTrendWindow *TTrendWindow::Open(HWND Owner, int Channel, int Index, HINSTANCE Instance,
                                 std::function<void(TTrendWindow *)> Closed)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    if (!GetClassInfoExW(Instance, TrendClass, &windowClass)) {
        windowClass.lpfnWndProc = WindowProc;
        windowClass.hInstance = Instance;
        windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        windowClass.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
        windowClass.lpszClassName = TrendClass;
        RegisterClassExW(&windowClass);
    }
    auto *window = new TTrendWindow(Channel, std::move(Closed));
    // 440 x 260 at 96 pixels per inch, beside the owner inside the work area
    // of the owner's screen.
    RECT owner{};
    GetWindowRect(Owner, &owner);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(Owner, MONITOR_DEFAULTTONEAREST), &monitor);
    const int dpi = WindowDpi(Owner);
    const TRect placed =
        PlaceTrendWindow({owner.left, owner.top, owner.right, owner.bottom}, Index, ScaleToDpi(440, dpi),
                         ScaleToDpi(260, dpi),
                         {monitor.rcWork.left, monitor.rcWork.top, monitor.rcWork.right, monitor.rcWork.bottom});
    // The call wants a size, not corners: Left 100 and Right 540 give a width of 440. WindowProc
    // already runs during the call, so the object travels as the last argument.
    const HWND handle = CreateWindowExW(0, TrendClass, TrendWindowTitle(Channel).c_str(), WS_OVERLAPPEDWINDOW,
                                        placed.Left, placed.Top, placed.Right - placed.Left,
                                        placed.Bottom - placed.Top, Owner, nullptr, Instance, window);
    if (!handle) {
        delete window;
        throw std::runtime_error("Cannot open the trend window");
    }
    // Deliveries use this address until the destructor withdraws it, so the object must neither
    // move nor go away while it is registered.
    SetTrace(Channel, &window->trace_);
    ShowWindow(handle, SW_SHOWNORMAL);
    return window;
}

void TTrendWindow::Refresh()
{
    // Several calls before the next paint merge into one. No erase is asked for, as the paint box
    // fills its whole area itself.
    if (plot_.Handle()) InvalidateRect(plot_.Handle(), nullptr, FALSE);
}

LRESULT CALLBACK TTrendWindow::WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam)
{
    if (Message == WM_NCCREATE) {
        const auto *create = reinterpret_cast<const CREATESTRUCTW *>(LParam);
        auto *created = static_cast<TTrendWindow *>(create->lpCreateParams);
        // Stored here so that Handle() is already right for code that runs before CreateWindowExW
        // returns.
        created->handle_ = Window;
        SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    auto *window = reinterpret_cast<TTrendWindow *>(GetWindowLongPtrW(Window, GWLP_USERDATA));
    // Some messages, such as WM_GETMINMAXINFO, arrive before WM_NCCREATE, when there is no object
    // yet to handle them.
    if (!window) return DefWindowProcW(Window, Message, WParam, LParam);
    switch (Message) {
    case WM_CREATE:
        window->plot_.Create(Window, 1, reinterpret_cast<const CREATESTRUCTW *>(LParam)->hInstance);
        // The plain pointer is enough because a child window is destroyed before its parent gets
        // WM_NCDESTROY, so no system paint can follow the deletion.
        window->plot_.OnPaint = [window](TCanvas &Canvas, int Width, int Height) {
            std::vector<TTraceSample> samples;
            // One reading of the clock serves both the snapshot and the drawing, so both work from
            // the same moment.
            const std::int64_t now = ClockNow();
            {
                // Held only for the copy: drawing under the lock would make deliveries wait for
                // the whole picture.
                std::lock_guard lock(DataMutex);
                samples = window->trace_.Snapshot(now);
            }
            const TTrendStyle style{MainFormFontDescription(), Colour(COLOR_WINDOW), Colour(COLOR_GRAYTEXT),
                                    Colour(COLOR_WINDOWTEXT),  Colour(COLOR_WINDOWTEXT), {0x1F, 0x6F, 0xC8},
                                    {0xE0, 0x7A, 0x10}};
            DrawTrend(Canvas, Width, Height, samples, now, style, DecimalSeparator());
        };
        // A failed drawing leaves the window as it was; the next refresh
        // tries again.
        window->plot_.OnPaintError = [](std::exception_ptr) {};
        return window->plot_.Handle() ? 0 : -1;
    case WM_DPICHANGED: {
        // On a screen of another resolution: the size the system suggests.
        const auto *suggested = reinterpret_cast<const RECT *>(LParam);
        // A change of size brings a WM_SIZE, which in turn fits the plot to the new client area.
        SetWindowPos(Window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        // The low word is the new client width and the high word its height. The plot is created
        // with no size and gets it here.
        if (window->plot_.Handle())
            MoveWindow(window->plot_.Handle(), 0, 0, LOWORD(LParam), HIWORD(LParam), TRUE);
        return 0;
    case WM_NCDESTROY: {
        // The order matters: the link is cut first, the callback still gets a live object, and the
        // deletion comes last. Moving the callback into a local lets it outlive the object that
        // held it.
        SetWindowLongPtrW(Window, GWLP_USERDATA, 0);
        const auto closed = std::move(window->closed_);
        if (closed) RunGuarded([&] { closed(window); });
        delete window;
        // Only the window handle is used from here, since the object is gone.
        return DefWindowProcW(Window, Message, WParam, LParam);
    }
    default:
        break;
    }
    return DefWindowProcW(Window, Message, WParam, LParam);
}
