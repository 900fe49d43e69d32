#include "QtCanvas.h"

#include <QString>

namespace {

// Enough for every channel number and a screenful of changing values; past
// it the cache starts afresh rather than grow with every value ever shown.
constexpr std::size_t ShapedTextLimit = 4096;

QRect ToQRect(const TRect &Rect)
{
    return QRect(Rect.Left, Rect.Top, Rect.Right - Rect.Left, Rect.Bottom - Rect.Top);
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

void TQtCanvas::AssignFont(const QFont &Font)
{
    if (!metrics_ || Font != font_ || Font.resolveMask() != font_.resolveMask()) {
        font_ = Font;
        metrics_.emplace(font_, painter_ ? painter_->device() : nullptr);
        shaped_.clear();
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

const TQtCanvas::TShapedText &TQtCanvas::Shaped(std::string_view Text)
{
    if (!metrics_) metrics_.emplace(font_, painter_ ? painter_->device() : nullptr);
    const std::string key(Text);
    auto found = shaped_.find(key);
    if (found != shaped_.end()) return found->second;
    if (shaped_.size() >= ShapedTextLimit) shaped_.clear();

    const QString text = QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
    TShapedText entry;
    entry.Text.setText(text);
    entry.Text.setTextFormat(Qt::PlainText);
    entry.Text.setPerformanceHint(QStaticText::AggressiveCaching);
    entry.Text.prepare(QTransform(), font_);
    entry.Width = metrics_->horizontalAdvance(text);
    return shaped_.emplace(key, std::move(entry)).first->second;
}

TSize TQtCanvas::TextExtent(std::string_view Text)
{
    const TShapedText &shaped = Shaped(Text);
    return {shaped.Width, metrics_->height()};
}

void TQtCanvas::TextRect(const TRect &Rect, int X, int Y, std::string_view Text)
{
    if (!painter_ || Rect.Right <= Rect.Left || Rect.Bottom <= Rect.Top) return;
    const QRect rect = ToQRect(Rect);
    painter_->fillRect(rect, brush_);
    const TShapedText &shaped = Shaped(Text);
    const bool fits = X >= Rect.Left && Y >= Rect.Top && X + shaped.Width <= Rect.Right &&
                      Y + metrics_->height() <= Rect.Bottom;
    if (fits) {
        painter_->drawStaticText(X, Y, shaped.Text);
        return;
    }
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
