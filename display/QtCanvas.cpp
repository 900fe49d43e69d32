#include "QtCanvas.h"

#include <QString>

#include <cstring>
#include <functional>

namespace {

// Enough for every channel number and the values a screenful of live
// channels keeps coming back to, at about half a kilobyte each.
constexpr std::size_t ShapedTextLimit = 4096;
// Twice the entries, so that the index is never more than half full.
constexpr std::size_t IndexSlots = 2 * ShapedTextLimit;  // a power of two

// Widths remembered (32 bytes each): room for every text a long run on the
// simulated library shows.
constexpr std::size_t WidthMemoSlots = 16384;  // a power of two

QRect ToQRect(const TRect &Rect)
{
    return QRect(Rect.Left, Rect.Top, Rect.Right - Rect.Left, Rect.Bottom - Rect.Top);
}

std::size_t HashOf(std::string_view Text) noexcept
{
    return std::hash<std::string_view>{}(Text);
}

} // namespace

void TQtCanvas::Begin(QPainter &Painter)
{
    painter_ = &Painter;
    painter_->setFont(font_);
    painter_->setPen(fontColor_);
}

void TQtCanvas::End()
{
    painter_ = nullptr;
}

void TQtCanvas::EnsureMetrics()
{
    if (metrics_) return;
    metrics_.emplace(font_, painter_ ? painter_->device() : nullptr);
    lineHeight_ = metrics_->height();
}

void TQtCanvas::Forget() noexcept
{
    last_ = nullptr;
    shaped_.clear();
    for (TSlot &slot : index_) slot = TSlot{};
    hand_ = 0;
    widths_.Clear();
}

void TQtCanvas::AssignFont(const QFont &Font)
{
    // The grid assigns the same font at every paint; only a real change costs
    // the metrics and the shaped texts.
    if (!metrics_ || Font != font_ || Font.resolveMask() != font_.resolveMask()) {
        font_ = Font;
        metrics_.reset();
        EnsureMetrics();
        Forget();
    }
    if (painter_) painter_->setFont(font_);
}

void TQtCanvas::SetFontColor(const QColor &Color)
{
    fontColor_ = Color;
    if (painter_) painter_->setPen(fontColor_);
}

void TQtCanvas::SetBrushColor(const QColor &Color)
{
    brush_ = Color;
}

bool TQtCanvas::TWidthMemo::Find(std::string_view Text, std::size_t Hash, int &Width) const noexcept
{
    if (slots_.empty() || Text.size() > sizeof(TMemoSlot::Key)) return false;
    const std::size_t set = Hash & (WidthMemoSlots - 2);
    for (std::size_t way = 0; way < 2; ++way) {
        const TMemoSlot &slot = slots_[set + way];
        if (slot.Length == Text.size() && std::memcmp(slot.Key, Text.data(), Text.size()) == 0) {
            Width = slot.Width;
            return true;
        }
    }
    return false;
}

void TQtCanvas::TWidthMemo::Store(std::string_view Text, std::size_t Hash, int Width)
{
    if (Text.size() > sizeof(TMemoSlot::Key)) return;
    if (slots_.empty()) slots_.resize(WidthMemoSlots);
    const std::size_t set = Hash & (WidthMemoSlots - 2);
    // An empty way if there is one, else one picked by a hash bit that the
    // set index does not use.
    const std::size_t way = slots_[set].Length == Empty       ? 0
                            : slots_[set + 1].Length == Empty ? 1
                                                              : (Hash >> 20) & 1;
    TMemoSlot &slot = slots_[set + way];
    slot.Length = static_cast<std::uint8_t>(Text.size());
    std::memcpy(slot.Key, Text.data(), Text.size());
    slot.Width = Width;
}

void TQtCanvas::TWidthMemo::Clear() noexcept
{
    for (TMemoSlot &slot : slots_) slot.Length = Empty;
}

std::size_t TQtCanvas::FindSlot(std::string_view Text, std::uint32_t Hash) const noexcept
{
    for (std::size_t pos = Hash & (IndexSlots - 1);; pos = (pos + 1) & (IndexSlots - 1)) {
        const TSlot &slot = index_[pos];
        if (slot.Entry == FreeSlot || (slot.Hash == Hash && shaped_[slot.Entry].Key == Text)) return pos;
    }
}

void TQtCanvas::RemoveFromIndex(std::uint32_t Entry) noexcept
{
    const std::uint32_t hash = static_cast<std::uint32_t>(HashOf(shaped_[Entry].Key));
    std::size_t hole = hash & (IndexSlots - 1);
    for (; index_[hole].Entry != Entry; hole = (hole + 1) & (IndexSlots - 1))
        if (index_[hole].Entry == FreeSlot) return;  // not indexed
    // Later slots of the same probe run move back into the hole, unless
    // their home lies cyclically after the hole.
    for (std::size_t next = (hole + 1) & (IndexSlots - 1); index_[next].Entry != FreeSlot;
         next = (next + 1) & (IndexSlots - 1)) {
        const std::size_t home = index_[next].Hash & (IndexSlots - 1);
        const bool stays = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
        if (stays) continue;
        index_[hole] = index_[next];
        hole = next;
    }
    index_[hole] = TSlot{};
}

std::uint32_t TQtCanvas::TakeEntry()
{
    if (shaped_.size() < ShapedTextLimit) {
        shaped_.emplace_back();
        return static_cast<std::uint32_t>(shaped_.size() - 1);
    }
    while (shaped_[hand_].Used) {
        shaped_[hand_].Used = false;
        hand_ = (hand_ + 1) % ShapedTextLimit;
    }
    const auto entry = static_cast<std::uint32_t>(hand_);
    hand_ = (hand_ + 1) % ShapedTextLimit;
    RemoveFromIndex(entry);
    shaped_[entry].Key.clear();
    return entry;
}

const TQtCanvas::TShapedText &TQtCanvas::Shaped(std::string_view Text)
{
    if (last_ && last_->Key == Text) return *last_;
    EnsureMetrics();
    if (index_.empty()) {
        shaped_.reserve(ShapedTextLimit);
        index_.resize(IndexSlots);
    }

    const std::size_t hash = HashOf(Text);
    const auto shortHash = static_cast<std::uint32_t>(hash);
    std::size_t pos = FindSlot(Text, shortHash);
    if (index_[pos].Entry != FreeSlot) {
        TShapedText &entry = shaped_[index_[pos].Entry];
        entry.Used = true;
        last_ = &entry;
        return entry;
    }

    // A new text. The entry it takes over keeps its QStaticText, which is
    // given the new text; the entry joins the index only once it is complete,
    // so a failure on the way leaves no half-made entry to be found.
    last_ = nullptr;
    const std::uint32_t slotEntry = TakeEntry();
    TShapedText &entry = shaped_[slotEntry];
    const QString text = QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
    entry.Text.setText(text);
    entry.Text.setTextFormat(Qt::PlainText);
    entry.Text.setPerformanceHint(QStaticText::AggressiveCaching);
    entry.Text.prepare(QTransform(), font_);
    if (!widths_.Find(Text, hash, entry.Width)) {
        entry.Width = metrics_->horizontalAdvance(text);
        widths_.Store(Text, hash, entry.Width);
    }
    entry.Key.assign(Text);
    entry.Used = true;
    // Taking the entry may have moved slots about.
    pos = FindSlot(Text, shortHash);
    index_[pos] = {shortHash, slotEntry};
    last_ = &entry;
    return entry;
}

TSize TQtCanvas::TextExtent(std::string_view Text)
{
    const TShapedText &shaped = Shaped(Text);
    return {shaped.Width, lineHeight_};
}

void TQtCanvas::TextRect(const TRect &Rect, int X, int Y, std::string_view Text)
{
    if (!painter_ || Rect.Right <= Rect.Left || Rect.Bottom <= Rect.Top) return;
    const QRect rect = ToQRect(Rect);
    painter_->fillRect(rect, brush_);
    const TShapedText &shaped = Shaped(Text);
    const bool fits = X >= Rect.Left && Y >= Rect.Top && X + shaped.Width <= Rect.Right &&
                      Y + lineHeight_ <= Rect.Bottom;
    if (fits) {
        painter_->drawStaticText(X, Y, shaped.Text);
        return;
    }
    // Only a text that reaches past its cell pays for the clipping.
    painter_->save();
    painter_->setClipRect(rect);
    painter_->drawStaticText(X, Y, shaped.Text);
    painter_->restore();
}

void TQtCanvas::FillRect(const TRect &Rect)
{
    if (!painter_ || Rect.Right <= Rect.Left || Rect.Bottom <= Rect.Top) return;
    painter_->fillRect(ToQRect(Rect), brush_);
}
