/*
 * Draws fills, cell texts and polylines on a QPainter lent between Begin and End, while font,
 * colours, metrics and shaped texts outlive the paint. Begin looks for an image under the painter;
 * if there is one, DirectRect decides per rectangle whether pixels are written straight into it or
 * the painter does the work. Text that numbers_ can measure is set from its glyphs, other text
 * comes from the two-generation store behind Shaped. EnsureMetrics has to run before lineHeight_
 * or numbers_ is used, and a font change throws away the metrics and the store together.
 */
#include "qt/QtCanvas.h"

#include <QPaintEngine>
#include <QPen>
#include <QRegion>
#include <QPoint>
#include <QString>
#include <QVector>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace {

// Right and Bottom are exclusive: Left 10 and Right 30 give a width of 20, whose QRect::right() is
// 29.
QRect ToQRect(const TRect &Rect)
{
    return QRect(Rect.Left, Rect.Top, Rect.Right - Rect.Left, Rect.Bottom - Rect.Top);
}

} // namespace

TColor FromQColor(const QColor &Colour)
{
    return {static_cast<std::uint8_t>(Colour.red()), static_cast<std::uint8_t>(Colour.green()),
            static_cast<std::uint8_t>(Colour.blue())};
}

QFont ToQFont(const TFont &Font)
{
    QFont font;
    QStringList families;
    for (const auto &family : Font.Families) families << QString::fromStdString(family);
    font.setFamilies(families);
    font.setPointSize(Font.PointSize);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

TQtCanvas::TQtCanvas(TCanvasOptions Options) : options_(Options) {}

// Only the verdict of Width counts here, the measured width is dropped. The metrics come first
// because building them also builds numbers_.
bool TQtCanvas::SetsFromGlyphs(std::string_view Text)
{
    EnsureMetrics();
    int width = 0;
    return options_.NumberGlyphs && numbers_.Width(Text, width);
}

// Colours and fonts set between paints were only stored, so the new painter receives them here.
// FindDirectImage reads painter_, which must be set by then and stay alive until End.
void TQtCanvas::Begin(QPainter &Painter)
{
    painter_ = &Painter;
    painter_->setFont(font_);
    painter_->setPen(fontColor_);
    FindDirectImage();
}

void TQtCanvas::End()
{
    painter_ = nullptr;
    direct_ = {};
}

QImage *PainterImage(QPainter &Painter) noexcept
{
    QPaintEngine *engine = Painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster) return nullptr;
    QPaintDevice *device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image) return nullptr;
    auto *image = static_cast<QImage *>(device);
    if (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied) return nullptr;
    // DirectRect and TextRect cut the transform's offsets to int, which loses nothing only for
    // whole-pixel placement.
    if (image->devicePixelRatio() != 1.0 || !WholePixelPlacement(Painter.deviceTransform())) return nullptr;
    // With source-over at full opacity an opaque colour simply replaces the pixel, which is what a
    // direct write does.
    if (Painter.compositionMode() != QPainter::CompositionMode_SourceOver || Painter.opacity() != 1.0) return nullptr;
    // A clip set on the painter itself is not part of the system clip that FindDirectImage copies,
    // so it rules out direct writing.
    if (Painter.hasClipping()) return nullptr;
    return image;
}

void TQtCanvas::FindDirectImage()
{
    direct_ = {};
    if (!options_.Direct) return;
    QImage *image = PainterImage(*painter_);
    if (!image) return;
    direct_.Image = image;
    direct_.Transform = painter_->deviceTransform();
    const QRegion clip = painter_->paintEngine()->systemClip();
    direct_.Clip.assign(clip.begin(), clip.end());
}

// True with an empty Device means there is nothing to draw; false sends the caller to the painter.
// The two must not be confused, since a hidden cell needs no painter call.
bool TQtCanvas::DirectRect(const TRect &Rect, QRect &Device) const
{
    // Between Begin and End the painter is used through this canvas alone,
    // which leaves its clip and transform as it found them.
    if (!direct_.Image) return false;
    Device = ToQRect(Rect).translated(static_cast<int>(direct_.Transform.dx()), static_cast<int>(direct_.Transform.dy())) &
             direct_.Image->rect();
    if (Device.isEmpty() || direct_.Clip.empty()) return true;
    // The clip's rectangles do not overlap: the parts they cover add up to
    // the whole where it lies inside the clip.
    qint64 covered = 0;
    // A Device of 20 by 10 has 200 pixels: 200 covered allows the direct write, 100 leaves the
    // cell to the painter, 0 makes it invisible. The products are 64-bit so that large areas do
    // not overflow.
    for (const QRect &clip : direct_.Clip) {
        const QRect part = clip & Device;
        if (!part.isEmpty()) covered += qint64{part.width()} * part.height();
    }
    if (covered == qint64{Device.width()} * Device.height()) return true;
    if (covered != 0) return false;
    Device = QRect();  // not visible at all
    return true;
}

void TQtCanvas::DirectFill(const QRect &Device)
{
    if (Device.isEmpty()) return;
    // Full alpha makes the value right for both accepted formats, as premultiplying leaves an
    // opaque colour unchanged.
    const QRgb colour = brushRgb_ | 0xff000000u;
    uchar *const bits = direct_.Image->bits();
    const qsizetype stride = direct_.Image->bytesPerLine();
    for (int y = Device.top(); y <= Device.bottom(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(bits + y * stride);
        // QRect::right() is the last pixel inside, so the end pointer is one past it: left 15 and
        // width 20 fill columns 15 to 34.
        std::fill(row + Device.left(), row + Device.right() + 1, colour);
    }
}

// Metrics are made on first need and kept until the font changes, even when later paints bring
// another painter.
void TQtCanvas::EnsureMetrics()
{
    if (metrics_) return;
    metrics_.emplace(font_, painter_ ? painter_->device() : nullptr);
    lineHeight_ = metrics_->height();
    if (options_.NumberGlyphs) numbers_.Build(font_, *metrics_);
}

// Stored texts were shaped in the font of their time, so none may survive a change. References
// handed out by Shaped die here too.
void TQtCanvas::Forget()
{
    newer_.clear();
    older_.clear();
}

void TQtCanvas::MakeRoom()
{
    if (newer_.size() < options_.ShapedTextLimit) return;
    // After the swap newer_ holds the old generation, which the clear drops. With a limit of 4096,
    // at most 8192 texts are held at once.
    older_.swap(newer_);
    newer_.clear();
}

void TQtCanvas::AssignFont(const TFont &Font)
{
    // The grid describes the same font at every paint: the toolkit's font is
    // made again only when the description changes.
    if (!described_ || *described_ != Font) {
        // The QFont overload resets described_, so the description is stored only after it
        // returns; the other order would rebuild the font at every call.
        AssignFont(ToQFont(Font));
        described_ = Font;
        return;
    }
    if (painter_) painter_->setFont(font_);
}

void TQtCanvas::AssignFont(const QFont &Font)
{
    described_.reset();
    // Only a real change costs the metrics and the shaped texts.
    if (!metrics_ || Font != font_ || Font.resolveMask() != font_.resolveMask()) {
        font_ = Font;
        metrics_.reset();
        EnsureMetrics();
        Forget();
    }
    if (painter_) painter_->setFont(font_);
}

// The colour is held twice: as the pen for text drawn by the painter and as fontRgb_ for glyphs
// blitted into the image.
void TQtCanvas::SetFontColor(TColor Color)
{
    fontColor_ = QColor(Color.Red, Color.Green, Color.Blue);
    if (painter_) painter_->setPen(fontColor_);
    fontRgb_ = fontColor_.rgb();
}

void TQtCanvas::SetBrushColor(TColor Color)
{
    brush_ = QColor(Color.Red, Color.Green, Color.Blue);
    brushRgb_ = brush_.rgb();
}

// The reference stays good only until a later call of Shaped or a font change, either of which may
// drop or replace the entry. Callers use it at once.
const TQtCanvas::TShapedText &TQtCanvas::Shaped(std::string_view Text)
{
    if (const auto found = newer_.find(Text); found != newer_.end()) return found->second;
    if (const auto found = older_.find(Text); found != older_.end()) {
        // Still in use: it moves to the newer generation.
        auto node = older_.extract(found);
        // The node is already out of older_, because MakeRoom may discard that whole generation.
        MakeRoom();
        return newer_.insert(std::move(node)).position->second;
    }

    EnsureMetrics();
    const QString text = QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
    TShapedText shaped;
    shaped.Text.setText(text);
    // Without this, text that looks like markup would be interpreted instead of shown.
    shaped.Text.setTextFormat(Qt::PlainText);
    shaped.Text.setPerformanceHint(QStaticText::AggressiveCaching);
    shaped.Text.prepare(QTransform(), font_);
    shaped.Width = metrics_->horizontalAdvance(text);
    if (options_.ShapedTextLimit == 0) {
        unkept_ = std::move(shaped);
        return unkept_;
    }
    MakeRoom();
    return newer_.emplace(std::string(Text), std::move(shaped)).first->second;
}

TSize TQtCanvas::TextExtent(std::string_view Text)
{
    EnsureMetrics();
    int width = 0;
    if (options_.NumberGlyphs && numbers_.Width(Text, width)) return {width, lineHeight_};
    return {Shaped(Text).Width, lineHeight_};
}

// Fills the whole cell, then sets the text over it. Fill and glyphs choose their route separately:
// after a direct fill, text that cannot be blitted still goes through the painter.
void TQtCanvas::TextRect(const TRect &Rect, int X, int Y, std::string_view Text)
{
    if (!painter_ || Rect.Right <= Rect.Left || Rect.Bottom <= Rect.Top) return;
    EnsureMetrics();
    int width = 0;
    if (QRect device; DirectRect(Rect, device)) {
        // The text stays inside its cell, as the painter's path keeps it
        // wherever the text's box reaches out of the cell.
        if (device.isEmpty()) return;
        DirectFill(device);
        if (options_.NumberGlyphs && numbers_.Blits() && numbers_.Width(Text, width)) {
            // The text's origin moves by the same offsets as the cell, and device limits the
            // glyphs to the visible part.
            numbers_.Blit(*direct_.Image, X + static_cast<int>(direct_.Transform.dx()),
                          Y + static_cast<int>(direct_.Transform.dy()), Text, brushRgb_, fontRgb_, device);
            return;
        }
    } else {
        painter_->fillRect(ToQRect(Rect), brush_);
    }
    DrawText(Rect, X, Y, Text);
}

void TQtCanvas::DrawText(const TRect &Rect, int X, int Y, std::string_view Text)
{
    const QRect rect = ToQRect(Rect);
    // Touching the edge still fits: in a cell from 0 to 50, a text at X 2 may be 48 wide, not 49.
    const auto fits = [&](int Width) {
        return X >= Rect.Left && Y >= Rect.Top && X + Width <= Rect.Right && Y + lineHeight_ <= Rect.Bottom;
    };
    int width = 0;
    if (options_.NumberGlyphs && WholePixelPlacement(painter_->deviceTransform()) && numbers_.Width(Text, width)) {
        if (fits(width)) {
            numbers_.Draw(*painter_, X, Y, Text);
            return;
        }
        // Saving and restoring keeps the clip from reaching later cells, whose direct writes rely
        // on the painter being unchanged.
        painter_->save();
        painter_->setClipRect(rect);
        numbers_.Draw(*painter_, X, Y, Text);
        painter_->restore();
        return;
    }
    const TShapedText &shaped = Shaped(Text);
    if (fits(shaped.Width)) {
        painter_->drawStaticText(X, Y, shaped.Text);
        return;
    }
    // Only a text that reaches past its cell pays for the clipping.
    painter_->save();
    painter_->setClipRect(rect);
    painter_->drawStaticText(X, Y, shaped.Text);
    painter_->restore();
}

// Squeezes or stretches the shaped text to Width pixels horizontally and leaves its height alone.
// A shaped width of 80 drawn at 60 is scaled by 0.75.
void TQtCanvas::CondensedTextRect(const TRect &Rect, const TRect &Clip, int X, int Y, int Width,
                                  std::string_view Text)
{
    if (!painter_ || Rect.Right <= Rect.Left || Rect.Bottom <= Rect.Top) return;
    painter_->fillRect(ToQRect(Rect), brush_);
    const TShapedText &shaped = Shaped(Text);
    // Empty text leaves just the background, and the division below never meets a zero width.
    if (shaped.Width <= 0 || Width <= 0) return;
    painter_->save();
    // The clip is set before the transform changes, so Clip is read in the same coordinates as
    // Rect. Translating before scaling likewise keeps X and Y unscaled.
    painter_->setClipRect(ToQRect(Clip));
    painter_->translate(X, Y);
    painter_->scale(static_cast<qreal>(Width) / shaped.Width, 1.0);
    painter_->drawStaticText(0, 0, shaped.Text);
    painter_->restore();
}

void TQtCanvas::FillRect(const TRect &Rect)
{
    if (!painter_ || Rect.Right <= Rect.Left || Rect.Bottom <= Rect.Top) return;
    if (QRect device; DirectRect(Rect, device))
        DirectFill(device);
    else
        painter_->fillRect(ToQRect(Rect), brush_);
}

void TQtCanvas::SetPenColor(TColor Color)
{
    penColor_ = QColor(Color.Red, Color.Green, Color.Blue);
}

void TQtCanvas::Polyline(const TPoint *Points, std::size_t Count)
{
    if (!painter_ || Count == 0) return;
    QVector<QPoint> points;
    points.reserve(static_cast<qsizetype>(Count));
    for (std::size_t i = 0; i < Count; ++i) points.append(QPoint(Points[i].X, Points[i].Y));
    painter_->save();
    // Width 0 is a cosmetic pen, one pixel wide under any transform. The restore below brings back
    // the text pen that Begin or SetFontColor set.
    painter_->setPen(QPen(penColor_, 0));
    painter_->drawPolyline(points.constData(), static_cast<int>(points.size()));
    painter_->restore();
}
