#include "FormLayout.h"

#include <algorithm>

namespace {

TRect Box(int Left, int Top, int Width, int Height)
{
    return {Left, Top, Left + Width, Top + Height};
}


} // namespace

int ScaleToDpi(int DesignPixels, int Dpi)
{
    const long long scaled = static_cast<long long>(DesignPixels) * Dpi;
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
    layout.ResultPaint = Box(0, paintTop, width, std::max(0, layout.ErrLabel.Top - paintTop));

    layout.Label1 = Box(s(8), s(8), s(121), s(16));
    layout.BreakDetectEdit = Box(s(8), s(24), s(121), s(21));
    // Anchored left, top and right: the design's distance from the box's
    // right edge to the panel's right edge is kept.
    const int rightMargin = s(DesignClientWidth - (136 + 424));
    layout.TestCheck = Box(s(136), s(8), std::max(0, width - s(136) - rightMargin), s(21));
    // Anchored right, as far from the panel's edge as the health line was;
    // in a window too narrow for both it stops at the Run box's left edge.
    const int recordLeft = std::max(s(136), width - s(8) - s(64));
    layout.RecordCheck = Box(recordLeft, s(32), std::max(0, width - s(8) - recordLeft), s(18));
    layout.HealthLabel = Box(s(136), s(32), std::max(0, recordLeft - s(4) - s(136)), s(18));
    return layout;
}
