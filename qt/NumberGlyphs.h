// Number texts set glyph by glyph from glyphs laid out once per character.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QPainter>
#include <QPointF>
#include <QRawFont>
#include <QTransform>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// Number texts come and go with every block, and shaping each new one
// costs several microseconds. Their few characters are laid out once per
// font; a text made only of them is then set glyph by glyph, but only
// where that is provably what shaping the whole text gives: every
// character one glyph of the same face, and for every pair of them the
// same glyphs at the summed advances, with the width QFontMetrics gives.
// A pair that kerns or ligates keeps the texts containing it on the
// shaped path.
class TNumberGlyphs {
public:
    static constexpr std::string_view Alphabet = "0123456789.,-+EINFA";
    static constexpr std::size_t MaxLength = 64;

    void Build(const QFont &Font, const QFontMetrics &Metrics);
    // Whether Text can be set from single glyphs; its width if so.
    bool Width(std::string_view Text, int &Width) const noexcept;
    // Draws Text with its top-left corner at (X, Y); Text must have
    // passed Width.
    void Draw(QPainter &Painter, int X, int Y, std::string_view Text);

private:
    static constexpr std::size_t Count = Alphabet.size();
    static constexpr std::uint8_t NotInAlphabet = 0xFF;
    std::array<std::uint8_t, 128> slotOf_{};
    std::array<quint32, Count> glyph_{};
    std::array<QPointF, Count> offset_{};  // from the pen position
    std::array<std::int32_t, Count> advance_{};  // in 64ths of a pixel
    std::array<std::array<bool, Count>, Count> pairFits_{};
    QRawFont rawFont_;
    bool enabled_ = false;
    QGlyphRun run_;
    std::array<quint32, MaxLength> runGlyphs_{};
    std::array<QPointF, MaxLength> runPositions_{};
};

// Glyphs placed from the table land where shaping puts them only while the
// painter does no more than move whole pixels (as it does for a widget on
// its window); under any other transform the texts are shaped.
bool WholePixelPlacement(const QTransform &Transform) noexcept;
