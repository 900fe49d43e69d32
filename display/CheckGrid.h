// The check window's grid: the 128 channels in the result grid's layout
// (4 blocks of 32 rows), each row the channel number and one statistic,
// coloured by the channel's verdict.
#pragma once

#include "display/Canvas.h"
#include "display/DrawnCells.h"
#include "display/ResultGrid.h"
#include "state/ChannelTable.h"

#include <array>
#include <string>

enum class TCellMark { Unchecked, Pass, Fail };

struct TCheckCell {
    TCellMark Mark = TCellMark::Unchecked;
    std::string Text;  // the statistic shown, "" while there is none
};

using TCheckCells = std::array<TCheckCell, ChannelCount>;

// Pass and fail read apart with the common red/green colour blindness (the
// blue and orange of Wong's palette, lightened so that black text reads on
// both); a failed cell also carries FailMark before its text, so that no one
// depends on the colour alone.
inline constexpr TColor PassColour{0x9C, 0xD0, 0xF0};
inline constexpr TColor FailColour{0xF2, 0xA9, 0x45};
inline constexpr TColor MarkedText{0x00, 0x00, 0x00};
inline constexpr const char *FailMark = "\xC3\x97 ";  // U+00D7, in every font

// Draws the grid for a paint box of ClientWidth x ClientHeight pixels:
// unchecked cells in the style's colours, the others in the pass and fail
// colours with black text. With Drawn, only the cells whose look changed.
void PaintCheckGrid(TCanvas &Canvas, int ClientWidth, int ClientHeight, const TGridStyle &Style,
                    const TCheckCells &Cells, TDrawnCells *Drawn = nullptr);

// The channel whose row (number or statistic) holds the point (X, Y), or -1.
int CheckChannelAtPoint(int X, int Y, int ClientWidth, int ClientHeight);
