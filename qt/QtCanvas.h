// The canvas over QPainter.
#pragma once

#include "display/Canvas.h"
#include "qt/NumberGlyphs.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QStaticText>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The toolkit's font for a font description.
QFont ToQFont(const TFont &Font);
// The toolkit's colour as the canvas takes it.
TColor FromQColor(const QColor &Colour);

// The image a painter paints on, when its pixels may be written directly
// with the painter's own results: a raster image of an opaque format at one
// device pixel per pixel, moved by whole pixels (deviceTransform), clipped
// by no more than the system's clip, painted over as it is. Else nullptr.
QImage *PainterImage(QPainter &Painter) noexcept;

struct TCanvasOptions {
    // Shaped texts kept per generation: every channel number and the values
    // a screenful of live channels keeps coming back to. 0 keeps nothing:
    // every text is shaped where it is drawn.
    std::size_t ShapedTextLimit = 4096;
    // Whether number texts are set from per-character glyphs where that
    // gives the shaped pixels.
    bool NumberGlyphs = true;
    // Whether fills and number texts are written straight into the image
    // under the painter where that gives the painter's pixels.
    bool Direct = true;
};

class TQtCanvas : public TCanvas {
public:
    explicit TQtCanvas(TCanvasOptions Options = {});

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
    struct TShapedText {
        QStaticText Text;
        int Width = 0;
    };
    struct THash : std::hash<std::string_view> {
        using is_transparent = void;
    };
    using TShapedTexts = std::unordered_map<std::string, TShapedText, THash, std::equal_to<>>;

    // Shaping a text costs microseconds, drawing a shaped one far less. The
    // channel numbers, and values whose characters kern, are shaped once
    // and kept. The texts live in two generations: when the newer fills up it becomes the
    // older and the older is dropped, so a text drawn at every redraw is
    // never shaped twice while texts no longer shown leave within two
    // generations.
    const TShapedText &Shaped(std::string_view Text);
    // Turns the newer generation into the older one when it is full.
    void MakeRoom();
    void Forget();
    void EnsureMetrics();
    // Draws Text through the painter, over a cell already filled.
    void DrawText(const TRect &Rect, int X, int Y, std::string_view Text);
    // The image the painter paints on, when fills and glyphs can be written
    // into it directly: a raster image of an opaque format at one device
    // pixel per pixel, moved by whole pixels, clipped by at most the
    // system's clip rectangles.
    void FindDirectImage();
    // Rect in the image's pixels, cut to the image, if the direct path may
    // write all of it that is visible (nothing, or a part inside the clip);
    // false where only the painter can clip it.
    bool DirectRect(const TRect &Rect, QRect &Device) const;
    void DirectFill(const QRect &Device);

    struct TDirectImage {
        QImage *Image = nullptr;
        QTransform Transform;
        std::vector<QRect> Clip;  // empty: the whole image
    };
    TDirectImage direct_;

    TCanvasOptions options_;
    QPainter *painter_ = nullptr;
    std::optional<TFont> described_;  // the description font_ was made from
    QFont font_;
    std::optional<QFontMetrics> metrics_;
    QColor brush_ = Qt::white;
    QColor fontColor_ = Qt::black;
    QRgb brushRgb_ = 0xffffffffu, fontRgb_ = 0xff000000u;
    int lineHeight_ = 0;  // the metrics' height
    QColor penColor_ = Qt::black;
    TShapedTexts newer_, older_;
    TShapedText unkept_;  // the text just shaped when nothing is kept
    TNumberGlyphs numbers_;
};
