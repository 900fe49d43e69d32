// The result grid: 128 channels in 4 blocks of 32 rows, each row the channel
// number, the latest value and the two running averages.
#pragma once

#include "display/Canvas.h"
#include "display/DrawnCells.h"

#include <cstddef>
#include <cstdint>

#include <string>
#include <string_view>

inline constexpr int ColumnUnits = 19;

struct TGridStyle {
    TFont Font;   // the window's font
    TColor Face;  // button face: cell background
    TColor Text;  // button text: cell text
    friend bool operator==(const TGridStyle &, const TGridStyle &) = default;
};

// Draws the grid for a paint box of ClientWidth x ClientHeight pixels: all
// of it, or with Drawn (what a kept picture shows) only the cells whose look
// changed, which Drawn then names. Holds DataMutex (re-entrantly) while it
// reads the channel table; the lock is released also when drawing fails.
void ResultPaintPaint(TCanvas &Canvas, int ClientWidth, int ClientHeight, const TGridStyle &Style,
                      TDrawnCells *Drawn = nullptr);

// The channel whose number cell holds the point (X, Y) of a paint box of
// ClientWidth x ClientHeight pixels, or -1. Where rows overlap, the later
// row is the one drawn on top, and the one found.
int ChannelAtPoint(int X, int Y, int ClientWidth, int ClientHeight);

// Cell routines, acting on one current cell rectangle.
class TGridCells {
public:
    TGridCells(TCanvas &Canvas, std::string Separator, TDrawnCells *Drawn = nullptr);

    TRect Cell;
    // Pixel rows at the bottom of Cell that the next row of the grid draws
    // over. A cell drawn on its own leaves them to that row, so that it puts
    // the same pixels on the picture as a drawing of the whole grid.
    int CoveredBelow = 0;
    // The cell's place in the grid and its colours, by which Drawn knows
    // whether it shows this look already.
    std::size_t Index = 0;
    TColor Face, Ink;

    // Text that fits its cell is centred in it. Wider text is squeezed to
    // the cell's width less one pixel on either side and centred the same
    // way, so that every character of a reading stays visible.
    void DrawCellText(std::string_view Text);
    void DrawCellInt(int Number);
    void DrawCellValue(double Value);

    const std::string &Separator() const noexcept { return separator_; }

private:
    // The part of Cell this cell draws.
    TRect Shown() const noexcept
    {
        if (!drawn_ || drawn_->Whole()) return Cell;
        return {Cell.Left, Cell.Top, Cell.Right, Cell.Bottom - CoveredBelow};
    }
    void DrawText(std::string_view Text);
    bool ShowsKey(std::uint64_t Key) const;
    bool AlreadyShown(std::uint64_t Key, std::string_view Text);

    TCanvas &canvas_;
    std::string separator_;
    TDrawnCells *drawn_;
};
