/*
 * Remembers the look of each cell so that a redraw can skip those unchanged. Begin decides whether
 * the old contents still count, then ShowsKey and Shows answer per cell. Shows also records the
 * new look and collects the rectangle, except in a preview, which collects only. JoinColumns
 * merges such rectangles into strips.
 */
#include "display/DrawnCells.h"

#include <algorithm>

void TDrawnCells::Begin(int Width, int Height, const TFont &Font, std::string_view Separator)
{
    whole_ = !known_ || Width != width_ || Height != height_ || Font != font_ || Separator != separator_;
    // A preview leaves the stored state alone, so the real drawing after it finds the same
    // differences.
    if (whole_ && !preview_) {
        for (TShown &cell : cells_) cell.Known = false;
        width_ = Width;
        height_ = Height;
        font_ = Font;
        separator_ = std::string(Separator);
        known_ = true;
    }
}

bool TDrawnCells::ShowsKey(std::size_t K, std::uint64_t Key, TColor Face, TColor Ink) const noexcept
{
    // After a preview's Begin, cells may still be Known from the old picture, so whole_ has to
    // overrule them.
    if (whole_ || K >= cells_.size()) return false;
    const TShown &cell = cells_[K];
    return cell.Known && cell.Key == Key && cell.Face == Face && cell.Ink == Ink;
}

bool TDrawnCells::Shows(std::size_t K, std::uint64_t Key, std::string_view Text, TColor Face, TColor Ink,
                        const TRect &Rect)
{
    if (preview_) {
        const bool shown = !whole_ && K < cells_.size() && cells_[K].Known && cells_[K].Face == Face &&
                           cells_[K].Ink == Ink && cells_[K].Text == Text;
        if (!shown) changed_.push_back(Rect);
        return shown;
    }
    if (K >= cells_.size()) cells_.resize(K + 1);
    TShown &cell = cells_[K];
    const bool shown = !whole_ && cell.Known && cell.Face == Face && cell.Ink == Ink && cell.Text == Text;
    // Stored even when the text is unchanged, so the same reading next time passes ShowsKey
    // without being formatted.
    cell.Key = Key;
    if (shown) return true;
    cell.Known = true;
    cell.Text.assign(Text);
    cell.Face = Face;
    cell.Ink = Ink;
    changed_.push_back(Rect);
    return false;
}

std::vector<TRect> JoinColumns(const std::vector<TRect> &Rects)
{
    std::vector<TRect> joined;
    for (const TRect &rect : Rects) {
        const auto column = std::find_if(joined.begin(), joined.end(), [&](const TRect &Strip) {
            return Strip.Left == rect.Left && Strip.Right == rect.Right;
        });
        if (column == joined.end()) {
            joined.push_back(rect);
            continue;
        }
        // The strip also spans the rows between: 0 to 20 and 100 to 120 become 0 to 120.
        column->Top = std::min(column->Top, rect.Top);
        column->Bottom = std::max(column->Bottom, rect.Bottom);
    }
    return joined;
}
