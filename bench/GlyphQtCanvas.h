// The canvas over QPainter as it was before the redraws were paced.
#pragma once

#include "Canvas.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <QPainter>
#include <QPointF>
#include <QRawFont>
#include <QStaticText>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>


class TGlyphQtCanvas : public TCanvas {
public:
    // The painter is set for each paint; the shaped texts are kept between
    // paints, since most of them (the channel numbers, steady values) repeat.
    void Begin(QPainter &Painter);
    void End();

    void AssignFont(const TFont &Font) override;
    void SetFontColor(TColor Color) override;
    void SetBrushColor(TColor Color) override;
    TSize TextExtent(std::string_view Text) override;
    void TextRect(const TRect &Rect, int X, int Y, std::string_view Text) override;
    void CondensedTextRect(const TRect &Rect, const TRect &Clip, int X, int Y, int Width,
                           std::string_view Text) override;
    void FillRect(const TRect &Rect) override;
    void SetPenColor(TColor Color) override;
    void Polyline(const TPoint *Points, std::size_t Count) override;

    // The toolkit's font itself, for a caller that has one.
    void AssignFont(const QFont &Font);

    // Whether Text, in the current font, is set from glyphs laid out once
    // per character instead of being shaped on its own.
    bool SetsFromGlyphs(std::string_view Text);

private:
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

    // The shaped texts live in one array that never moves, indexed by an
    // open-addressing table of (hash, entry) pairs: a lookup reads one slot
    // and one entry, which matters when a redraw comes every 50 ms and finds
    // the caches cold. When the array is full, a clock sweep picks an entry
    // not looked up since the hand last passed, a close stand-in for the
    // one used longest ago.
    struct TShapedText {
        std::string Key;
        QStaticText Text;
        int Width = 0;
        bool Used = false;
    };
    struct TSlot {
        std::uint32_t Hash = 0;  // the low bits of the key's hash
        std::uint32_t Entry = FreeSlot;
    };
    static constexpr std::uint32_t FreeSlot = UINT32_MAX;

    // Widths of texts measured before. A width is a few bytes where a shaped
    // text takes half a kilobyte, so far more of them are kept: a text that
    // comes back after its shaped form was given up is then shaped once, not
    // twice. Two-way set associative, fixed size, no allocation per text.
    class TWidthMemo {
    public:
        bool Find(std::string_view Text, std::size_t Hash, int &Width) const noexcept;
        void Store(std::string_view Text, std::size_t Hash, int Width);
        void Clear() noexcept;

    private:
        struct TMemoSlot {
            std::uint8_t Length = Empty;
            char Key[27];
            std::int32_t Width;
        };
        static constexpr std::uint8_t Empty = 0xFF;
        std::vector<TMemoSlot> slots_;
    };

    const TShapedText &Shaped(std::string_view Text);
    // The slot that holds Text, or the free slot where it would go.
    std::size_t FindSlot(std::string_view Text, std::uint32_t Hash) const noexcept;
    void RemoveFromIndex(std::uint32_t Entry) noexcept;
    std::uint32_t TakeEntry();
    void Forget() noexcept;
    void EnsureMetrics();

    QPainter *painter_ = nullptr;
    std::optional<TFont> described_;  // the description font_ was made from
    QFont font_;
    std::optional<QFontMetrics> metrics_;
    int lineHeight_ = 0;
    QColor brush_ = Qt::white;
    QColor fontColor_ = Qt::black;
    QColor penColor_ = Qt::black;
    std::vector<TShapedText> shaped_;
    std::vector<TSlot> index_;
    std::size_t hand_ = 0;
    // The grid measures a text and then draws it: the second lookup of the
    // same text is answered from here.
    const TShapedText *last_ = nullptr;
    TWidthMemo widths_;
    TNumberGlyphs numbers_;
};
