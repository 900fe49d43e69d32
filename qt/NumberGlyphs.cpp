#include "qt/NumberGlyphs.h"

#include <QList>
#include <QString>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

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

// The toolkit's blend of an opaque colour at a glyph's coverage over an
// opaque pixel (its blend_pixel): the colour scaled by the coverage plus the
// pixel scaled by the rest, each rounded on its own.
inline std::uint32_t ByteMul(std::uint32_t X, std::uint32_t A) noexcept
{
    std::uint32_t t = (X & 0xff00ff) * A;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    X = ((X >> 8) & 0xff00ff) * A;
    X = (X + ((X >> 8) & 0xff00ff) + 0x800080);
    X &= 0xff00ff00;
    return X | t;
}

inline std::uint32_t Blend(std::uint32_t Pixel, std::uint32_t Ink, std::uint32_t Coverage) noexcept
{
    const std::uint32_t ink = ByteMul(Ink, Coverage);
    return ink + ByteMul(Pixel, 255 - (ink >> 24));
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
    for (auto &row : kern_) row.fill(0);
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
        offsetX64_[i] = static_cast<std::int32_t>(std::llround(offset_[i].x() * 64));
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
            // A kerning pair moves the second glyph by what it adds to the
            // pair's advance, and by nothing else.
            const std::int64_t kern = laid.Advance - advance_[a] - advance_[b];
            const bool fits = run.rawFont() == rawFont_ && glyphs.size() == 2 && positions.size() == 2 &&
                              glyphs[0] == glyph_[a] && glyphs[1] == glyph_[b] &&
                              SamePoint(positions[0], offset_[a]) &&
                              SamePoint(positions[1], offset_[b] + QPointF((advance_[a] + kern) / 64.0, 0)) &&
                              std::abs(kern) < 64 * 64 && RoundedWidth(laid.Advance) == Metrics.horizontalAdvance(text);
            pairFits_[a][b] = fits;
            kern_[a][b] = fits ? static_cast<std::int32_t>(kern) : 0;
        }
    }
    for (std::size_t i = 0; i < Count; ++i)
        if (usable[i]) slotOf_[static_cast<unsigned char>(Alphabet[i])] = static_cast<std::uint8_t>(i);
    enabled_ = std::find(usable.begin(), usable.end(), true) != usable.end();

    masks_.assign(Count * Phases, TMask{});
    coverage_.clear();
    for (TPage &page : pages_) page = TPage{};
    lineHeight_ = Metrics.height();
    blits_ = enabled_ && CheckBlits();
}

void TNumberGlyphs::MakeMask(std::size_t Index, std::uint8_t Slot, int Phase)
{
    TMask &mask = masks_[Index];
    mask.Made = true;
    // White on black, the toolkit's own rasteriser and blending: each pixel
    // is the coverage.
    const int margin = lineHeight_ + 4;
    const int width = static_cast<int>(advance_[Slot] / 64) + 2 * margin + 1;
    const int height = lineHeight_ + 2 * margin;
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        painter.setPen(Qt::white);
        const quint32 glyph = glyph_[Slot];
        const QPointF position(Phase / 64.0, offset_[Slot].y());
        QGlyphRun run;
        run.setRawFont(rawFont_);
        run.setRawData(&glyph, &position, 1);
        painter.drawGlyphRun(QPointF(margin, margin), run);
    }
    int left = width, top = height, right = -1, bottom = -1;
    for (int y = 0; y < height; ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < width; ++x)
            if (qBlue(row[x]) != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    if (right < 0) return;  // a glyph without ink
    mask.Left = static_cast<std::int16_t>(left - margin);
    mask.Top = static_cast<std::int16_t>(top - margin);
    mask.Width = static_cast<std::uint16_t>(right - left + 1);
    mask.Height = static_cast<std::uint16_t>(bottom - top + 1);
    mask.Coverage = static_cast<std::uint32_t>(coverage_.size());
    for (int y = 0; y < mask.Height; ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(top + y));
        for (int x = 0; x < mask.Width; ++x) coverage_.push_back(static_cast<std::uint8_t>(qBlue(row[left + x])));
    }
}

TNumberGlyphs::TPage &TNumberGlyphs::Page(QRgb Face, QRgb Ink)
{
    for (TPage &page : pages_)
        if (page.Used && page.Face == Face && page.Ink == Ink) return page;
    TPage &page = pages_[nextPage_];
    nextPage_ = (nextPage_ + 1) % pages_.size();
    page.Used = true;
    page.Face = Face;
    page.Ink = Ink;
    page.Offset.assign(masks_.size(), NotBlended);
    page.Pixels.clear();
    return page;
}

const std::uint32_t *TNumberGlyphs::Blended(TPage &Page, std::size_t Index)
{
    const TMask &mask = masks_[Index];
    if (Page.Offset[Index] == NotBlended) {
        Page.Offset[Index] = static_cast<std::uint32_t>(Page.Pixels.size());
        const std::size_t size = std::size_t{mask.Width} * mask.Height;
        for (std::size_t i = 0; i < size; ++i)
            Page.Pixels.push_back(Blend(Page.Face, Page.Ink, coverage_[mask.Coverage + i]));
    }
    return Page.Pixels.data() + Page.Offset[Index];
}

void TNumberGlyphs::Blit(QImage &Image, int X, int Y, std::string_view Text, QRgb Face, QRgb Ink, const QRect &Clip)
{
    const QRgb face = Face | 0xff000000u, ink = Ink | 0xff000000u;
    const int clipLeft = Clip.left(), clipTop = Clip.top();
    const int clipRight = Clip.right() + 1, clipBottom = Clip.bottom() + 1;
    uchar *const bits = Image.bits();
    const qsizetype stride = Image.bytesPerLine();
    std::int64_t pen = 0;
    int reached = INT_MIN;  // right of every pixel an earlier glyph touched
    TPage &page = Page(face, ink);
    std::uint8_t previous = NotInAlphabet;
    for (const char c : Text) {
        const std::uint8_t slot = slotOf_[static_cast<unsigned char>(c)];
        if (previous != NotInAlphabet) pen += kern_[previous][slot];
        previous = slot;
        const std::int64_t at = pen + offsetX64_[slot];
        pen += advance_[slot];
        const std::size_t index = std::size_t{slot} * Phases + static_cast<std::size_t>(at & 63);
        if (!masks_[index].Made) MakeMask(index, slot, static_cast<int>(at & 63));
        const TMask &mask = masks_[index];
        if (mask.Width == 0) continue;
        const int left = X + static_cast<int>(at >> 6) + mask.Left;
        const int top = Y + mask.Top;
        const int x0 = std::max(left, clipLeft), x1 = std::min(left + mask.Width, clipRight);
        const int y0 = std::max(top, clipTop), y1 = std::min(top + mask.Height, clipBottom);
        if (x0 >= x1 || y0 >= y1) continue;
        // Over an earlier glyph's edge the pixel is blended as the toolkit
        // blends it; the rest is the face and takes the pixels blended once.
        const int split = std::clamp(reached, x0, x1);
        reached = std::max(reached, x1);
        const std::uint32_t *blended = Blended(page, index);
        for (int y = y0; y < y1; ++y) {
            auto *row = reinterpret_cast<std::uint32_t *>(bits + y * stride);
            const std::ptrdiff_t from = (y - top) * mask.Width - left;
            const std::uint8_t *coverage = coverage_.data() + mask.Coverage + from;
            const std::uint32_t *source = blended + from;
            // Where the earlier glyph left the face, the pixel blended once
            // is the very sum.
            for (int x = x0; x < split; ++x) {
                const std::uint32_t pixel = row[x];
                row[x] = pixel == face ? source[x] : Blend(pixel, ink, coverage[x]);
            }
            std::memcpy(row + split, source + split, static_cast<std::size_t>(x1 - split) * sizeof(std::uint32_t));
        }
    }
}

bool TNumberGlyphs::CheckBlits()
{
    // A text of every character the table sets, each pair one that fits,
    // drawn both ways in colours as different as the window's, on both
    // image formats a window uses.
    std::string probe;
    for (std::size_t i = 0; i < Count; ++i) {
        if (slotOf_[static_cast<unsigned char>(Alphabet[i])] == NotInAlphabet) continue;
        if (!probe.empty() && !pairFits_[slotOf_[static_cast<unsigned char>(probe.back())]][i]) continue;
        probe += Alphabet[i];
    }
    int width = 0;
    if (probe.empty() || !Width(probe, width)) return false;
    const struct {
        QRgb Face, Ink;
    } colours[] = {{qRgb(239, 239, 239), qRgb(0, 0, 0)}, {qRgb(20, 40, 90), qRgb(250, 200, 60)}};
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied})
        for (const auto &colour : colours) {
            QImage drawn(width + 2 * lineHeight_ + 8, 3 * lineHeight_, format);
            drawn.fill(colour.Face);
            QImage blitted = drawn;
            {
                QPainter painter(&drawn);
                painter.setPen(QColor(colour.Ink));
                Draw(painter, lineHeight_, lineHeight_, probe);
            }
            Blit(blitted, lineHeight_, lineHeight_, probe, colour.Face, colour.Ink, blitted.rect());
            if (drawn != blitted) return false;
        }
    return true;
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
        if (previous != NotInAlphabet) {
            if (!pairFits_[previous][slot]) return false;
            advance += kern_[previous][slot];
        }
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
    std::uint8_t previous = NotInAlphabet;
    for (const char c : Text) {
        const std::uint8_t slot = slotOf_[static_cast<unsigned char>(c)];
        if (previous != NotInAlphabet) pen += kern_[previous][slot];
        previous = slot;
        runGlyphs_[n] = glyph_[slot];
        runPositions_[n] = offset_[slot] + QPointF(static_cast<qreal>(pen) / 64.0, 0);
        pen += advance_[slot];
        ++n;
    }
    run_.setRawFont(rawFont_);
    run_.setRawData(runGlyphs_.data(), runPositions_.data(), static_cast<int>(n));
    Painter.drawGlyphRun(QPointF(X, Y), run_);
}

