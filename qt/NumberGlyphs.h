// Number texts set glyph by glyph from glyphs laid out once per character.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QPainter>
#include <QPointF>
#include <QRawFont>
#include <QTransform>

#include <QImage>
#include <QRect>
#include <QRgb>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Number texts come and go with every block, and shaping each new one
// costs several microseconds. Their few characters are laid out once per
// font; a text made only of them is then set glyph by glyph, but only
// where that is provably what shaping the whole text gives: every
// character one glyph of the same face, and for every pair of them the
// same glyphs at the summed advances (a kerning pair's own adjustment
// included), with the width QFontMetrics gives. A pair that ligates or is
// placed otherwise keeps the texts containing it on the shaped path.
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

    // Whether Blit gives exactly the pixels Draw gives, for this font on
    // this system (the toolkit's blending is checked, not assumed).
    bool Blits() const noexcept { return blits_; }
    // Blends Text, which passed Width, in Ink straight into Image (RGB32 or
    // premultiplied ARGB32, opaque), its top-left corner at (X, Y), touching
    // only the pixels inside Clip, which lies inside the image and holds
    // nothing but Face. Each glyph was rasterised once by the toolkit at the
    // sub-pixel phase it lands on, and is blended as the toolkit blends it.
    void Blit(QImage &Image, int X, int Y, std::string_view Text, QRgb Face, QRgb Ink, const QRect &Clip);

private:
    // A glyph's coverage with its pen a number of 64ths of a pixel to the
    // right of a whole pixel: Width x Height bytes from (Left, Top), relative
    // to that pixel and the text's top, at Coverage in coverage_. Small and
    // in one table, as the pixels are in one pool: a text's glyphs are found
    // without a trip to memory each.
    struct TMask {
        std::int16_t Left = 0, Top = 0;
        std::uint16_t Width = 0, Height = 0;
        std::uint32_t Coverage = 0;
        bool Made = false;
    };
    // Where a glyph lands on the face alone (all of it but where the glyph
    // before it reached), its pixels are those blended once over the face:
    // kept per pair of colours (the grids use at most three), each glyph's
    // at Offset[mask] in Pixels once first needed.
    struct TPage {
        QRgb Face = 0, Ink = 0;
        bool Used = false;
        std::vector<std::uint32_t> Offset;
        std::vector<std::uint32_t> Pixels;
    };
    static constexpr int Phases = 64;
    static constexpr std::uint32_t NotBlended = 0xFFFFFFFFu;
    void MakeMask(std::size_t Index, std::uint8_t Slot, int Phase);
    TPage &Page(QRgb Face, QRgb Ink);
    const std::uint32_t *Blended(TPage &Page, std::size_t Index);
    bool CheckBlits();

    static constexpr std::size_t Count = Alphabet.size();
    static constexpr std::uint8_t NotInAlphabet = 0xFF;
    std::array<std::uint8_t, 128> slotOf_{};
    std::array<quint32, Count> glyph_{};
    std::array<QPointF, Count> offset_{};  // from the pen position
    std::array<std::int32_t, Count> advance_{};  // in 64ths of a pixel
    std::array<std::int32_t, Count> offsetX64_{};
    std::array<std::array<bool, Count>, Count> pairFits_{};
    std::array<std::array<std::int32_t, Count>, Count> kern_{};  // in 64ths of a pixel
    QRawFont rawFont_;
    bool enabled_ = false;
    QGlyphRun run_;
    std::array<quint32, MaxLength> runGlyphs_{};
    std::array<QPointF, MaxLength> runPositions_{};
    std::vector<TMask> masks_;  // by slot and phase, made when first needed
    std::vector<std::uint8_t> coverage_;
    std::array<TPage, 4> pages_;
    std::size_t nextPage_ = 0;
    int lineHeight_ = 0;
    bool blits_ = false;
};

// Glyphs placed from the table land where shaping puts them only while the
// painter does no more than move whole pixels (as it does for a widget on
// its window); under any other transform the texts are shaped.
bool WholePixelPlacement(const QTransform &Transform) noexcept;
