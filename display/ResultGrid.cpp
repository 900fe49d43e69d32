#include "display/ResultGrid.h"

#include "state/ChannelTable.h"
#include "numbers/DecimalSeparator.h"
#include "state/FloatClass.h"
#include "numbers/FormatReading.h"

#include <charconv>
#include <cmath>
#include <mutex>

TGridCells::TGridCells(TCanvas &Canvas, std::string Separator)
    : canvas_(Canvas), separator_(std::move(Separator))
{
}

void TGridCells::DrawCellText(std::string_view Text)
{
    const TSize extent = canvas_.TextExtent(Text);
    const int y = (Cell.Top + Cell.Bottom - extent.cy) / 2;
    const int cellWidth = Cell.Right - Cell.Left;
    if (extent.cx <= cellWidth) {
        // Centred; the division truncates towards zero.
        canvas_.TextRect(Cell, (Cell.Left + Cell.Right - extent.cx) / 2, y, Text);
        return;
    }
    // Cutting a wider text at the cell's edges would show a wrong reading
    // (-12345.6 as "12345.6"); squeezing it keeps every character. The outer
    // pixel columns stay blank so that neighbouring cells do not run
    // together.
    const int width = cellWidth - 2;
    if (width <= 0) {
        canvas_.FillRect(Cell);
        return;
    }
    const TRect clip{Cell.Left + 1, Cell.Top, Cell.Right - 1, Cell.Bottom};
    canvas_.CondensedTextRect(Cell, clip, (Cell.Left + Cell.Right - width) / 2, y, width, Text);
}

void TGridCells::DrawCellInt(int Number)
{
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, Number);
    DrawCellText(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

void TGridCells::DrawCellValue(double Value)
{
    if (IsNaN(Value))
        canvas_.FillRect(Cell);
    else
        DrawCellText(FormatReading(Value, separator_));
}

void ResultPaintPaint(TCanvas &Canvas, int ClientWidth, int ClientHeight, const TGridStyle &Style)
{
    Canvas.AssignFont(Style.Font);
    Canvas.SetBrushColor(Style.Face);
    Canvas.SetFontColor(Style.Text);

    const int RowsPerBlock = static_cast<int>(std::ceil(static_cast<double>(ChannelCount) / 4));
    const int ColWidth = ClientWidth / ColumnUnits;
    const int RowHeight = ClientHeight / RowsPerBlock;

    // The separator is read once per drawing, so a changed setting shows from
    // the next drawing on.
    TGridCells cells(Canvas, DecimalSeparator());

    std::lock_guard lock(DataMutex);
    for (int i = 0; i < ChannelCount; ++i) {
        const TChannelReading &r = Channels[i];
        // Rows overlap by one pixel within each group of 8 channels, which
        // leaves a 7-pixel gap between the groups.
        cells.Cell.Top = (i % RowsPerBlock) * RowHeight - (i % 8);
        cells.Cell.Bottom = cells.Cell.Top + RowHeight;
        cells.Cell.Left = (i / RowsPerBlock) * 5 * ColWidth;
        cells.Cell.Right = cells.Cell.Left + ColWidth;
        cells.DrawCellInt(i);

        const auto nextColumn = [&] {
            cells.Cell.Left = cells.Cell.Right;
            cells.Cell.Right = cells.Cell.Left + ColWidth;
        };
        nextColumn();
        cells.DrawCellValue(r.Latest);
        nextColumn();
        cells.DrawCellValue(r.Avg16);
        nextColumn();
        cells.DrawCellValue(r.Avg256);
    }
}

int ChannelAtPoint(int X, int Y, int ClientWidth, int ClientHeight)
{
    const int RowsPerBlock = ChannelCount / 4;
    const int ColWidth = ClientWidth / ColumnUnits;
    const int RowHeight = ClientHeight / RowsPerBlock;
    int found = -1;
    for (int i = 0; i < ChannelCount; ++i) {
        const int top = (i % RowsPerBlock) * RowHeight - (i % 8);
        const int left = (i / RowsPerBlock) * 5 * ColWidth;
        if (X >= left && X < left + ColWidth && Y >= top && Y < top + RowHeight) found = i;
    }
    return found;
}
