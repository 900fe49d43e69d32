#include "qt/NumberGlyphs.h"

#include <QList>
#include <QString>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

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

int RoundedWidth(std::int64_t Advance64) noexcept
{
    // As QFontMetrics rounds the sum of the advances: halves upwards.
    return static_cast<int>((Advance64 + 32) >> 6);
}

} // namespace

bool WholePixelPlacement(const QTransform &Transform) noexcept
{
    return Transform.type() <= QTransform::TxTranslate && Transform.dx() == std::trunc(Transform.dx()) &&
           Transform.dy() == std::trunc(Transform.dy());
}

void TNumberGlyphs::Build(const QFont &Font, const QFontMetrics &Metrics)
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

bool TNumberGlyphs::Width(std::string_view Text, int &Width) const noexcept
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

void TNumberGlyphs::Draw(QPainter &Painter, int X, int Y, std::string_view Text)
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

