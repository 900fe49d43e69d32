// What a grid's kept picture shows in each of its cells, so that a redraw
// draws only the cells whose look changed and can name the rectangles it
// drew: the toolkit is then told of those alone.
#pragma once

#include "display/Canvas.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TDrawnCells {
public:
    // A drawing of the whole picture, Width x Height in Font with Separator,
    // starts: what the cells show is forgotten when any of these changed or
    // Forget was called, and every cell is drawn again.
    void Begin(int Width, int Height, const TFont &Font, std::string_view Separator);
    // The picture is new or was drawn over by someone else.
    void Forget() noexcept { known_ = false; }
    // While on, a drawing only finds what would change: Changed() names the
    // cells whose look differs (all of them where the whole picture would
    // be drawn), and nothing is taken as shown. For a toolkit that must be
    // told first where it is to paint.
    void Preview(bool On) noexcept { preview_ = On; }

    // Whether cell K shows, in these colours, the text last made from Key
    // (a reading's bits): an unchanged reading is not even formatted.
    bool ShowsKey(std::size_t K, std::uint64_t Key, TColor Face, TColor Ink) const noexcept;
    // Whether cell K shows Text in these colours already; either way the
    // cell then stands for Key. If not, Text is what it shows once drawn,
    // and Rect is added to Changed().
    bool Shows(std::size_t K, std::uint64_t Key, std::string_view Text, TColor Face, TColor Ink, const TRect &Rect);

    // Whether this drawing draws every cell.
    bool Whole() const noexcept { return whole_; }
    // The rectangles drawn since ClearChanged.
    const std::vector<TRect> &Changed() const noexcept { return changed_; }
    void ClearChanged() noexcept { changed_.clear(); }

private:
    struct TShown {
        bool Known = false;
        std::uint64_t Key = 0;
        std::string Text;
        TColor Face, Ink;
    };
    std::vector<TShown> cells_;
    std::vector<TRect> changed_;
    int width_ = -1, height_ = -1;
    TFont font_;
    std::string separator_;
    bool known_ = false;
    bool whole_ = true;
    bool preview_ = false;
};

// Rectangles of one column joined into one from the topmost to the lowest:
// the cells of a grid's column that changed, as a few strips that the
// toolkit clips and sends cheaply, covering no more than those columns.
std::vector<TRect> JoinColumns(const std::vector<TRect> &Rects);
