// The canvas as it was before the redraws were paced: number texts set from
// per-character glyphs, shaped texts in an open-addressed table, a width
// memo. Kept here only to be measured beside the canvas that replaced it.
#include "GlyphQtCanvas.h"

QFont ToQFont(const TFont &Font);  // the product's, in QtCanvas.cpp

#include <QPen>
#include <QPoint>
#include <QString>
#include <QVector>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <climits>
#include <cmath>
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

// Lays Text out as QStaticText does (one line, leading included, as wide as
// it likes, at the origin) and gives its glyphs and its advance in 64ths of
// a pixel.
struct TLaidOut {
    QList<QGlyphRun> Runs;
    std::int64_t Advance = 0;
};

TLaidOut LayOut(const QString &Text, const QFont &Font)
{
    // The largest line width the layout code takes, as QStaticText gives it.
    constexpr qreal UnlimitedWidth = INT_MAX / 256;
    QTextLayout layout;
    layout.setText(Text);
    layout.setFont(Font);
    layout.setTextOption(QTextOption());
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLeadingIncluded(true);
    line.setLineWidth(UnlimitedWidth);
    line.setPosition(QPointF(0, 0));
    const bool oneLine = !layout.createLine().isValid();
    layout.endLayout();
    TLaidOut result;
    if (!oneLine) return result;
    result.Runs = layout.glyphRuns();
    result.Advance = std::llround(line.naturalTextWidth() * 64);
    return result;
}

// QPointF compares with a tolerance; these must be the same positions.
bool SamePoint(const QPointF &A, const QPointF &B) noexcept
{
    return A.x() == B.x() && A.y() == B.y();
}

// Glyphs placed by the canvas land where shaping puts them only while the
// painter does no more than move whole pixels (as it does for a widget on
// its window); under any other transform the texts are shaped.
bool WholePixelPlacement(const QTransform &Transform) noexcept
{
    return Transform.type() <= QTransform::TxTranslate && Transform.dx() == std::trunc(Transform.dx()) &&
           Transform.dy() == std::trunc(Transform.dy());
}

int RoundedWidth(std::int64_t Advance64) noexcept
{
    // As QFontMetrics rounds the sum of the advances: halves upwards.
    return static_cast<int>((Advance64 + 32) >> 6);
}

} // namespace

void TGlyphQtCanvas::TNumberGlyphs::Build(const QFont &Font, const QFontMetrics &Metrics)
{
    enabled_ = false;
    rawFont_ = QRawFont();
    slotOf_.fill(NotInAlphabet);
    for (auto &row : pairFits_) row.fill(false);
    std::array<bool, Count> usable{};

    // Each character on its own: one glyph, all from the same face.
    for (std::size_t i = 0; i < Count; ++i) {
        const QString text(QChar(Alphabet[i]));
        const TLaidOut laid = LayOut(text, Font);
        if (laid.Runs.size() != 1 || laid.Runs[0].glyphIndexes().size() != 1 ||
            laid.Runs[0].positions().size() != 1)
            continue;
        const QGlyphRun &run = laid.Runs[0];
        if (!rawFont_.isValid()) rawFont_ = run.rawFont();
        if (run.rawFont() != rawFont_ || run.overline() || run.underline() || run.strikeOut()) continue;
        if (RoundedWidth(laid.Advance) != Metrics.horizontalAdvance(text)) continue;
        glyph_[i] = run.glyphIndexes()[0];
        offset_[i] = run.positions()[0];
        advance_[i] = static_cast<std::int32_t>(laid.Advance);
        usable[i] = true;
    }

    // Every pair: the same glyphs, each where the advances before it put it,
    // and the width the metrics give.
    for (std::size_t a = 0; a < Count; ++a) {
        if (!usable[a]) continue;
        for (std::size_t b = 0; b < Count; ++b) {
            if (!usable[b]) continue;
            const QString text = QString(QChar(Alphabet[a])) + QChar(Alphabet[b]);
            const TLaidOut laid = LayOut(text, Font);
            if (laid.Runs.size() != 1) continue;
            const QGlyphRun &run = laid.Runs[0];
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            const std::int64_t sum = std::int64_t{advance_[a]} + advance_[b];
            const bool fits = run.rawFont() == rawFont_ && glyphs.size() == 2 && positions.size() == 2 &&
                              glyphs[0] == glyph_[a] && glyphs[1] == glyph_[b] &&
                              SamePoint(positions[0], offset_[a]) &&
                              SamePoint(positions[1], offset_[b] + QPointF(advance_[a] / 64.0, 0)) &&
                              laid.Advance == sum && RoundedWidth(sum) == Metrics.horizontalAdvance(text);
            pairFits_[a][b] = fits;
        }
    }
    for (std::size_t i = 0; i < Count; ++i)
        if (usable[i]) slotOf_[static_cast<unsigned char>(Alphabet[i])] = static_cast<std::uint8_t>(i);
    enabled_ = std::find(usable.begin(), usable.end(), true) != usable.end();
}

bool TGlyphQtCanvas::TNumberGlyphs::Width(std::string_view Text, int &Width) const noexcept
{
    if (!enabled_ || Text.empty() || Text.size() > MaxLength) return false;
    std::int64_t advance = 0;
    std::uint8_t previous = NotInAlphabet;
    for (const char c : Text) {
        const auto code = static_cast<unsigned char>(c);
        if (code >= slotOf_.size()) return false;
        const std::uint8_t slot = slotOf_[code];
        if (slot == NotInAlphabet) return false;
        if (previous != NotInAlphabet && !pairFits_[previous][slot]) return false;
        advance += advance_[slot];
        previous = slot;
    }
    Width = RoundedWidth(advance);
    return true;
}

void TGlyphQtCanvas::TNumberGlyphs::Draw(QPainter &Painter, int X, int Y, std::string_view Text)
{
    // Positions in 64ths of a pixel are exact in a double, so the painter
    // turns them back into the very fixed-point positions shaping gives.
    std::int64_t pen = 0;
    std::size_t n = 0;
    for (const char c : Text) {
        const std::uint8_t slot = slotOf_[static_cast<unsigned char>(c)];
        runGlyphs_[n] = glyph_[slot];
        runPositions_[n] = offset_[slot] + QPointF(static_cast<qreal>(pen) / 64.0, 0);
        pen += advance_[slot];
        ++n;
    }
    run_.setRawFont(rawFont_);
    run_.setRawData(runGlyphs_.data(), runPositions_.data(), static_cast<int>(n));
    Painter.drawGlyphRun(QPointF(X, Y), run_);
}

bool TGlyphQtCanvas::SetsFromGlyphs(std::string_view Text)
{
    EnsureMetrics();
    int width = 0;
    return numbers_.Width(Text, width);
}

void TGlyphQtCanvas::Begin(QPainter &Painter)
{
    painter_ = &Painter;
    painter_->setFont(font_);
    painter_->setPen(fontColor_);
}

void TGlyphQtCanvas::End()
{
    painter_ = nullptr;
}

void TGlyphQtCanvas::EnsureMetrics()
{
    if (metrics_) return;
    metrics_.emplace(font_, painter_ ? painter_->device() : nullptr);
    lineHeight_ = metrics_->height();
    numbers_.Build(font_, *metrics_);
}

void TGlyphQtCanvas::Forget() noexcept
{
    last_ = nullptr;
    shaped_.clear();
    for (TSlot &slot : index_) slot = TSlot{};
    hand_ = 0;
    widths_.Clear();
}


void TGlyphQtCanvas::AssignFont(const TFont &Font)
{
    // The grid describes the same font at every paint: the toolkit's font is
    // made again only when the description changes.
    if (!described_ || *described_ != Font) {
        AssignFont(ToQFont(Font));
        described_ = Font;
        return;
    }
    if (painter_) painter_->setFont(font_);
}

void TGlyphQtCanvas::AssignFont(const QFont &Font)
{
    described_.reset();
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

void TGlyphQtCanvas::SetFontColor(TColor Color)
{
    fontColor_ = QColor(Color.Red, Color.Green, Color.Blue);
    if (painter_) painter_->setPen(fontColor_);
}

void TGlyphQtCanvas::SetBrushColor(TColor Color)
{
    brush_ = QColor(Color.Red, Color.Green, Color.Blue);
}

bool TGlyphQtCanvas::TWidthMemo::Find(std::string_view Text, std::size_t Hash, int &Width) const noexcept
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

void TGlyphQtCanvas::TWidthMemo::Store(std::string_view Text, std::size_t Hash, int Width)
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

void TGlyphQtCanvas::TWidthMemo::Clear() noexcept
{
    for (TMemoSlot &slot : slots_) slot.Length = Empty;
}

std::size_t TGlyphQtCanvas::FindSlot(std::string_view Text, std::uint32_t Hash) const noexcept
{
    for (std::size_t pos = Hash & (IndexSlots - 1);; pos = (pos + 1) & (IndexSlots - 1)) {
        const TSlot &slot = index_[pos];
        if (slot.Entry == FreeSlot || (slot.Hash == Hash && shaped_[slot.Entry].Key == Text)) return pos;
    }
}

void TGlyphQtCanvas::RemoveFromIndex(std::uint32_t Entry) noexcept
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

std::uint32_t TGlyphQtCanvas::TakeEntry()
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

const TGlyphQtCanvas::TShapedText &TGlyphQtCanvas::Shaped(std::string_view Text)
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

TSize TGlyphQtCanvas::TextExtent(std::string_view Text)
{
    EnsureMetrics();
    int width = 0;
    if (numbers_.Width(Text, width)) return {width, lineHeight_};
    const TShapedText &shaped = Shaped(Text);
    return {shaped.Width, lineHeight_};
}

void TGlyphQtCanvas::TextRect(const TRect &Rect, int X, int Y, std::string_view Text)
{
    if (!painter_ || Rect.Right <= Rect.Left || Rect.Bottom <= Rect.Top) return;
    const QRect rect = ToQRect(Rect);
    painter_->fillRect(rect, brush_);
    EnsureMetrics();
    int width = 0;
    if (WholePixelPlacement(painter_->deviceTransform()) && numbers_.Width(Text, width)) {
        const bool fits = X >= Rect.Left && Y >= Rect.Top && X + width <= Rect.Right &&
                          Y + lineHeight_ <= Rect.Bottom;
        if (fits) {
            numbers_.Draw(*painter_, X, Y, Text);
            return;
        }
        painter_->save();
        painter_->setClipRect(rect);
        numbers_.Draw(*painter_, X, Y, Text);
        painter_->restore();
        return;
    }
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

void TGlyphQtCanvas::CondensedTextRect(const TRect &Rect, const TRect &Clip, int X, int Y, int Width,
                                  std::string_view Text)
{
    if (!painter_ || Rect.Right <= Rect.Left || Rect.Bottom <= Rect.Top) return;
    painter_->fillRect(ToQRect(Rect), brush_);
    const TShapedText &shaped = Shaped(Text);
    if (shaped.Width <= 0 || Width <= 0) return;
    painter_->save();
    painter_->setClipRect(ToQRect(Clip));
    painter_->translate(X, Y);
    painter_->scale(static_cast<qreal>(Width) / shaped.Width, 1.0);
    painter_->drawStaticText(0, 0, shaped.Text);
    painter_->restore();
}

void TGlyphQtCanvas::FillRect(const TRect &Rect)
{
    if (!painter_ || Rect.Right <= Rect.Left || Rect.Bottom <= Rect.Top) return;
    painter_->fillRect(ToQRect(Rect), brush_);
}

void TGlyphQtCanvas::SetPenColor(TColor Color)
{
    penColor_ = QColor(Color.Red, Color.Green, Color.Blue);
}

void TGlyphQtCanvas::Polyline(const TPoint *Points, std::size_t Count)
{
    if (!painter_ || Count == 0) return;
    QVector<QPoint> points;
    points.reserve(static_cast<qsizetype>(Count));
    for (std::size_t i = 0; i < Count; ++i) points.append(QPoint(Points[i].X, Points[i].Y));
    painter_->save();
    painter_->setPen(QPen(penColor_, 0));
    painter_->drawPolyline(points.constData(), static_cast<int>(points.size()));
    painter_->restore();
}
