// The result grid: 128 channels in 4 blocks of 32 rows, each row the channel
// number, the latest value and the two running averages.
#pragma once

#include "display/Canvas.h"

#include <string>
#include <string_view>

inline constexpr int ColumnUnits = 19;

struct TGridStyle {
    TFont Font;   // the window's font
    TColor Face;  // button face: cell background
    TColor Text;  // button text: cell text
};

// Draws the whole grid for a paint box of ClientWidth x ClientHeight pixels.
// Holds DataMutex (re-entrantly) while it reads the channel table; the lock
// is released also when drawing fails.
void ResultPaintPaint(TCanvas &Canvas, int ClientWidth, int ClientHeight, const TGridStyle &Style);

// The channel whose number cell holds the point (X, Y) of a paint box of
// ClientWidth x ClientHeight pixels, or -1. Where rows overlap, the later
// row is the one drawn on top, and the one found.
int ChannelAtPoint(int X, int Y, int ClientWidth, int ClientHeight);

// Cell routines, acting on one current cell rectangle.
class TGridCells {
public:
    TGridCells(TCanvas &Canvas, std::string Separator);

    TRect Cell;

    // Text that fits its cell is centred in it. Wider text is squeezed to
    // the cell's width less one pixel on either side and centred the same
    // way, so that every character of a reading stays visible.
    void DrawCellText(std::string_view Text);
    void DrawCellInt(int Number);
    void DrawCellValue(double Value);

private:
    TCanvas &canvas_;
    std::string separator_;
};
