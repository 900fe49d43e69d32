/*
 * Opens one channel's trend as a top-level window and draws it from a trace that it only refers
 * to. Creating the window makes the plot as its child, which WM_SIZE keeps as large as the client
 * area. Redraw merely invalidates the plot; the drawing follows at its next paint request.
 * Destroying the window, by Close or by the user, reports the channel to the controller and then
 * deletes the object, so trace and controller must outlive the window.
 */
#include "win32/TrendWindow.h"

#include "win32/Dpi.h"
#include "window/FormLayout.h"
#include "win32/MainUnit.h"
#include "win32/WideText.h"
#include "display/TrendPlot.h"
#include "window/WindowPlacement.h"

#include <memory>
#include <stdexcept>

namespace {

constexpr wchar_t TrendClass[] = L"ZavTestbedTrend";

} // namespace

TRect PlaceBesideOwner(HWND Owner, int Index, int Width, int Height)
{
    RECT owner{};
    GetWindowRect(Owner, &owner);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    // The nearest monitor is taken, so there is a work area even when the owner lies outside every
    // screen.
    GetMonitorInfoW(MonitorFromWindow(Owner, MONITOR_DEFAULTTONEAREST), &monitor);
    return PlaceTrendWindow({owner.left, owner.top, owner.right, owner.bottom}, Index, Width, Height,
                            {monitor.rcWork.left, monitor.rcWork.top, monitor.rcWork.right, monitor.rcWork.bottom});
}

TTrendWindow::TTrendWindow(int Channel, const TChannelTrace &Trace, TMainController &Controller)
    : channel_(Channel), trace_(Trace), controller_(Controller)
{
}

TTrendWindow &TTrendWindow::Open(HWND Owner, const TTrendOpening &Opening, const TChannelTrace &Trace,
                                 TMainController &Controller, HINSTANCE Instance)
{
    RegisterWindowClass(Instance, TrendClass, 0, GetSysColorBrush(COLOR_WINDOW));
    // The pointer owns the object until the window stands. When creation fails, the throw frees it
    // here, and as it does not own itself yet, Destroyed neither reports a closing nor leads to a
    // second deletion.
    auto window = std::unique_ptr<TTrendWindow>(new TTrendWindow(Opening.Channel, Trace, Controller));
    // Its size at the owner's resolution.
    const int dpi = WindowDpi(Owner);
    const TRect placed =
        PlaceBesideOwner(Owner, Opening.Index, ScaleToDpi(Opening.Width, dpi), ScaleToDpi(Opening.Height, dpi));
    if (!window->Create(0, TrendClass, Widen(Opening.Caption).c_str(), WS_OVERLAPPEDWINDOW, placed.Left,
                        placed.Top, placed.Right - placed.Left, placed.Bottom - placed.Top, Owner, nullptr,
                        Instance))
        throw std::runtime_error("Cannot open the trend window");
    ShowWindow(window->Handle(), SW_SHOWNORMAL);
    window->OwnItself();
    return *window.release();
}

void TTrendWindow::Raise()
{
    ShowWindow(Handle(), SW_RESTORE);
    SetForegroundWindow(Handle());
}

void TTrendWindow::Redraw()
{
    if (plot_.Handle()) InvalidateRect(plot_.Handle(), nullptr, FALSE);
}

void TTrendWindow::Close()
{
    // WM_NCDESTROY is handled inside this call and deletes an object that owns itself: no member
    // may be touched afterwards.
    DestroyWindow(Handle());
}

LRESULT TTrendWindow::HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam)
{
    switch (Message) {
    case WM_CREATE:
        plot_.Create(Handle(), 1, reinterpret_cast<const CREATESTRUCTW *>(LParam)->hInstance);
        plot_.OnPaint = [this](TCanvas &Canvas, int Width, int Height) {
            const TTrendStyle style{MainFormFontDescription(),   SystemColour(COLOR_WINDOW),
                                    SystemColour(COLOR_GRAYTEXT), SystemColour(COLOR_WINDOWTEXT),
                                    SystemColour(COLOR_WINDOWTEXT), Avg16Colour, Avg256Colour};
            PaintTrend(Canvas, Width, Height, trace_, style);
        };
        // A failed drawing leaves the window as it was; the next refresh
        // tries again.
        plot_.OnPaintError = [](std::exception_ptr) {};
        // With -1 CreateWindowExW destroys the window and returns null, which Open turns into its
        // exception.
        return plot_.Handle() ? 0 : -1;
    case WM_SIZE:
        // The plot is created 0 x 0 and gets its first real size here; LParam holds the client
        // width and height.
        if (plot_.Handle()) MoveWindow(plot_.Handle(), 0, 0, LOWORD(LParam), HIWORD(LParam), TRUE);
        return 0;
    default:
        break;
    }
    return TWindow::HandleMessage(Message, WParam, LParam);
}

void TTrendWindow::Destroyed()
{
    if (OwnsItself()) controller_.TrendClosed(channel_);
}
