/*
 * Works out window rectangles by arithmetic alone, from sizes and a resolution passed in. Design
 * pixels go through ScaleToDpi, and rectangles hold edges rather than sizes, which Box converts.
 */
#include "FormLayout.h"

#include <algorithm>

namespace {

TRect Box(int Left, int Top, int Width, int Height)
{
    return {Left, Top, Left + Width, Top + Height};
}

// One axis of PlaceMainWindow: the start and length along it.
void PlaceAlong(int Length, int ScreenStart, int ScreenEnd, int WorkStart, int WorkEnd, int &Start, int &Placed)
{
    Placed = std::min(Length, std::max(0, WorkEnd - WorkStart));
    Start = ScreenStart + (ScreenEnd - ScreenStart - Length) / 2;
    // Centred on the screen, then pulled into the work area: with screen 0 to 1080, work area 0 to
    // 1040 and length 1020, start 30 becomes 20. The inner max keeps the bounds in order, as
    // std::clamp requires.
    Start = std::clamp(Start, WorkStart, std::max(WorkStart, WorkEnd - Placed));
}

} // namespace

int ScaleToDpi(int DesignPixels, int Dpi)
{
    const long long scaled = static_cast<long long>(DesignPixels) * Dpi;
    // Division truncates toward zero, so the half added takes the sign of the product to round
    // both signs alike.
    return static_cast<int>((scaled + (scaled >= 0 ? DesignDpi / 2 : -DesignDpi / 2)) / DesignDpi);
}

TFormLayout LayOutMainForm(int ClientWidth, int ClientHeight, int Dpi)
{
    const auto s = [Dpi](int Pixels) { return ScaleToDpi(Pixels, Dpi); };
    const int width = std::max(0, ClientWidth);
    const int height = std::max(0, ClientHeight);
    TFormLayout layout;
    layout.Panel1 = Box(0, 0, width, s(56));
    layout.ErrLabel = Box(0, height - s(80), width, s(80));
    const int paintTop = layout.Panel1.Bottom;
    // The grid gets what the two bars leave, and no height when they overlap in a short window.
    layout.ResultPaint = Box(0, paintTop, width, std::max(0, layout.ErrLabel.Top - paintTop));

    layout.Label1 = Box(s(8), s(8), s(121), s(16));
    layout.BreakDetectEdit = Box(s(8), s(24), s(121), s(21));
    // Anchored left, top and right: the design's distance from the box's
    // right edge to the panel's right edge is kept.
    const int rightMargin = s(DesignClientWidth - (136 + 424));
    layout.TestCheck = Box(s(136), s(8), std::max(0, width - s(136) - rightMargin), s(21));
    return layout;
}

TRect PlaceMainWindow(int Width, int Height, const TRect &Screen, const TRect &WorkArea)
{
    TRect placed;
    int width = 0, height = 0;
    PlaceAlong(Width, Screen.Left, Screen.Right, WorkArea.Left, WorkArea.Right, placed.Left, width);
    PlaceAlong(Height, Screen.Top, Screen.Bottom, WorkArea.Top, WorkArea.Bottom, placed.Top, height);
    placed.Right = placed.Left + width;
    placed.Bottom = placed.Top + height;
    return placed;
}
