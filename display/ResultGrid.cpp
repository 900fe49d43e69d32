#include "display/ResultGrid.h"

#include "state/ChannelTable.h"
#include "numbers/DecimalSeparator.h"
#include "state/FloatClass.h"
#include "numbers/FormatReading.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <mutex>

TGridCells::TGridCells(TCanvas &Canvas, std::string Separator, TDrawnCells *Drawn)
    : canvas_(Canvas), separator_(std::move(Separator)), drawn_(Drawn)
{
}

bool TGridCells::ShowsKey(std::uint64_t Key) const
{
    return drawn_ && drawn_->ShowsKey(Index, Key, Face, Ink);
}

bool TGridCells::AlreadyShown(std::uint64_t Key, std::string_view Text)
{
    return drawn_ && drawn_->Shows(Index, Key, Text, Face, Ink, Shown());
}

void TGridCells::DrawCellText(std::string_view Text)
{
    if (AlreadyShown(0, Text)) return;
    DrawText(Text);
}

void TGridCells::DrawText(std::string_view Text)
{
    const TRect shown = Shown();
    const TSize extent = canvas_.TextExtent(Text);
    const int y = (Cell.Top + Cell.Bottom - extent.cy) / 2;
    const int cellWidth = Cell.Right - Cell.Left;
    if (extent.cx <= cellWidth) {
        // Centred; the division truncates towards zero.
        canvas_.TextRect(shown, (Cell.Left + Cell.Right - extent.cx) / 2, y, Text);
        return;
    }
    // Cutting a wider text at the cell's edges would show a wrong reading
    // (-12345.6 as "12345.6"); squeezing it keeps every character. The outer
    // pixel columns stay blank so that neighbouring cells do not run
    // together.
    const int width = cellWidth - 2;
    if (width <= 0) {
        canvas_.FillRect(shown);
        return;
    }
    const TRect clip{shown.Left + 1, shown.Top, shown.Right - 1, shown.Bottom};
    canvas_.CondensedTextRect(shown, clip, (Cell.Left + Cell.Right - width) / 2, y, width, Text);
}

void TGridCells::DrawCellInt(int Number)
{
    const auto key = static_cast<std::uint64_t>(static_cast<std::int64_t>(Number));
    if (ShowsKey(key)) return;
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, Number);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    if (AlreadyShown(key, text)) return;
    DrawText(text);
}

void TGridCells::DrawCellValue(double Value)
{
    // A reading's text follows from its bits (and the separator, a change of
    // which has the whole picture drawn): an unchanged reading is not even
    // formatted again, and a changed one whose text is the same not drawn.
    const auto key = std::bit_cast<std::uint64_t>(Value);
    if (ShowsKey(key)) return;
    if (IsNaN(Value)) {
        // Only filled, as an empty text is.
        if (!AlreadyShown(key, {})) canvas_.FillRect(Shown());
        return;
    }
    const std::string text = FormatReading(Value, separator_);
    if (AlreadyShown(key, text)) return;
    DrawText(text);
}

void ResultPaintPaint(TCanvas &Canvas, int ClientWidth, int ClientHeight, const TGridStyle &Style, TDrawnCells *Drawn)
{
    Canvas.AssignFont(Style.Font);
    Canvas.SetBrushColor(Style.Face);
    Canvas.SetFontColor(Style.Text);

    const int RowsPerBlock = static_cast<int>(std::ceil(static_cast<double>(ChannelCount) / 4));
    const int ColWidth = ClientWidth / ColumnUnits;
    const int RowHeight = ClientHeight / RowsPerBlock;

    // The separator is read once per drawing, so a changed setting shows from
    // the next drawing on.
    TGridCells cells(Canvas, DecimalSeparator(), Drawn);
    cells.Face = Style.Face;
    cells.Ink = Style.Text;
    if (Drawn) Drawn->Begin(ClientWidth, ClientHeight, Style.Font, cells.Separator());

    std::lock_guard lock(DataMutex);
    for (int i = 0; i < ChannelCount; ++i) {
        const TChannelReading &r = Channels[i];
        // Rows overlap by one pixel within each group of 8 channels, which
        // leaves a 7-pixel gap between the groups.
        cells.Cell.Top = (i % RowsPerBlock) * RowHeight - (i % 8);
        cells.Cell.Bottom = cells.Cell.Top + RowHeight;
        cells.Cell.Left = (i / RowsPerBlock) * 5 * ColWidth;
        cells.Cell.Right = cells.Cell.Left + ColWidth;
        cells.CoveredBelow = (i % 8 != 7 && i % RowsPerBlock != RowsPerBlock - 1) ? 1 : 0;
        cells.Index = static_cast<std::size_t>(i) * 4;
        cells.DrawCellInt(i);

        const auto nextColumn = [&] {
            cells.Cell.Left = cells.Cell.Right;
            cells.Cell.Right = cells.Cell.Left + ColWidth;
            ++cells.Index;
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
