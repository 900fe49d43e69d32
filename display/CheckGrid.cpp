/*
 * Paints the check grid and maps a point back to its channel. Both go through RowOf, so a hit test
 * agrees with the picture when given the same client size. For each channel the painter picks
 * colours by verdict, then draws number and statistic through one TGridCells, which consults Drawn
 * to skip cells that already look right.
 */
#include "display/CheckGrid.h"

#include "numbers/DecimalSeparator.h"

namespace {

constexpr int RowsPerBlock = ChannelCount / 4;

struct TRow {
    TRect Number, Value;
};

// The result grid's rows: blocks of ColumnUnits / 4 units, rows overlapping
// by one pixel within each group of 8 channels; the statistic takes the
// three columns the readings take there.
TRow RowOf(int Channel, int ClientWidth, int ClientHeight)
{
    // Whole-pixel units: a width of 400 gives 21 per column, and the 19 units fill 399, leaving
    // one pixel unused at the right.
    const int colWidth = ClientWidth / ColumnUnits;
    const int rowHeight = ClientHeight / RowsPerBlock;
    TRow row;
    // With rows 20 high, channel 39 starts at 7 * 20 - 7 = 133 and ends at 153; channel 40 starts
    // at 160.
    row.Number.Top = (Channel % RowsPerBlock) * rowHeight - (Channel % 8);
    row.Number.Bottom = row.Number.Top + rowHeight;
    row.Number.Left = (Channel / RowsPerBlock) * 5 * colWidth;
    row.Number.Right = row.Number.Left + colWidth;
    row.Value = row.Number;
    row.Value.Left = row.Number.Right;
    row.Value.Right = row.Value.Left + 3 * colWidth;
    return row;
}

} // namespace

void PaintCheckGrid(TCanvas &Canvas, int ClientWidth, int ClientHeight, const TGridStyle &Style,
                    const TCheckCells &Cells, TDrawnCells *Drawn)
{
    Canvas.AssignFont(Style.Font);
    TGridCells cells(Canvas, DecimalSeparator(), Drawn);
    // Must precede the first cell, since it settles whether earlier contents still count.
    if (Drawn) Drawn->Begin(ClientWidth, ClientHeight, Style.Font, cells.Separator());
    for (int i = 0; i < ChannelCount; ++i) {
        const TCheckCell &cell = Cells[static_cast<std::size_t>(i)];
        switch (cell.Mark) {
        case TCellMark::Unchecked:
            cells.Face = Style.Face;
            cells.Ink = Style.Text;
            break;
        case TCellMark::Pass:
            cells.Face = PassColour;
            cells.Ink = MarkedText;
            break;
        case TCellMark::Fail:
            cells.Face = FailColour;
            cells.Ink = MarkedText;
            break;
        }
        // The canvas paints with these; the copies in cells only serve the comparison with what is
        // shown.
        Canvas.SetBrushColor(cells.Face);
        Canvas.SetFontColor(cells.Ink);
        const TRow row = RowOf(i, ClientWidth, ClientHeight);
        // Rows overlap by one pixel within each group of 8, as in the
        // result grid.
        cells.CoveredBelow = (i % 8 != 7 && i % RowsPerBlock != RowsPerBlock - 1) ? 1 : 0;
        // Two indexes per channel: channel 5 has 10 for its number and 11 for its statistic.
        cells.Index = static_cast<std::size_t>(i) * 2;
        cells.Cell = row.Number;
        cells.DrawCellInt(i);
        cells.Cell = row.Value;
        ++cells.Index;
        if (cell.Mark == TCellMark::Fail)
            cells.DrawCellText(FailMark + cell.Text);
        else
            cells.DrawCellText(cell.Text);
    }
}

int CheckChannelAtPoint(int X, int Y, int ClientWidth, int ClientHeight)
{
    int found = -1;
    for (int i = 0; i < ChannelCount; ++i) {
        const TRow row = RowOf(i, ClientWidth, ClientHeight);
        // No early exit: where rows overlap, the later one, drawn on top, wins.
        if (X >= row.Number.Left && X < row.Value.Right && Y >= row.Number.Top && Y < row.Number.Bottom) found = i;
    }
    return found;
}
