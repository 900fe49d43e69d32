#include "qt/PaintBox.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>

#include <cstdlib>
#include <string_view>

#include <QPainter>

TPaintBox::TPaintBox(QWidget *Parent)
    : QWidget(Parent), canvas_(std::make_unique<TQtCanvas>())
{
}

void TPaintBox::SetCanvas(std::unique_ptr<TQtCanvas> Canvas)
{
    canvas_ = std::move(Canvas);
}

void UseGridDrawing(TPaintBox &Box)
{
    const char *drawing = std::getenv("ZAV_GRID_DRAWING");
    if (drawing && std::string_view(drawing) == "painter") {
        Box.SetCanvas(std::make_unique<TQtCanvas>(TCanvasOptions{.Direct = false}));
        Box.KeepPicture(false);
        return;
    }
    Box.KeepPicture();
}

void TPaintBox::KeepPicture(bool Keep)
{
    keep_ = Keep;
    drawn_.Forget();
    pictureKnown_ = false;
    // The window's picture of the box is drawn over, never erased first: the
    // cells that did not change stay as they are.
    setAttribute(Qt::WA_OpaquePaintEvent, Keep);
}

namespace {

// Draws nothing: a drawing on it only finds, through the drawn cells, what
// a drawing would change.
class TNoCanvas : public TCanvas {
public:
    void AssignFont(const TFont &) override {}
    void SetFontColor(TColor) override {}
    void SetBrushColor(TColor) override {}
    TSize TextExtent(std::string_view) override { return {}; }
    void TextRect(const TRect &, int, int, std::string_view) override {}
    void CondensedTextRect(const TRect &, const TRect &, int, int, int, std::string_view) override {}
    void FillRect(const TRect &) override {}
    void SetPenColor(TColor) override {}
    void Polyline(const TPoint *, std::size_t) override {}
};

} // namespace

QRegion TPaintBox::Changes()
{
    TNoCanvas nothing;
    drawn_.ClearChanged();
    drawn_.Preview(true);
    struct TEnd {
        TDrawnCells &Drawn;
        ~TEnd() { Drawn.Preview(false); }
    } end{drawn_};
    OnPaint(nothing);
    QRegion changes;
    for (const TRect &strip : JoinColumns(drawn_.Changed()))
        changes += QRect(strip.Left, strip.Top, strip.Right - strip.Left, strip.Bottom - strip.Top);
    drawn_.ClearChanged();
    return changes;
}

void TPaintBox::PaintNow()
{
    paintingNow_ = true;
    failure_ = nullptr;
    if (keep_ && OnPaint && !pictureKnown_) {
        // Nothing drawn yet, or drawn over: all of it, gaps included.
        asked_ = QRegion();
        repaint();
    } else if (keep_ && OnPaint) {
        // The table cannot change between finding the cells and drawing
        // them: the caller holds the lock over both, as over any refresh.
        QRegion changes;
        try {
            changes = Changes();
        } catch (...) {
            paintingNow_ = false;
            throw;
        }
        if (!changes.isEmpty()) {
            asked_ = changes;
            repaint(changes);
            asked_ = QRegion();
        }
    } else {
        repaint();
    }
    paintingNow_ = false;
    if (failure_) {
        auto failure = failure_;
        failure_ = nullptr;
        std::rethrow_exception(failure);
    }
}

void TPaintBox::Draw(QPainter &Painter)
{
    canvas_->Begin(Painter);
    struct TEnd {
        TQtCanvas &Canvas;
        ~TEnd() { Canvas.End(); }
    } end{*canvas_};
    OnPaint(*canvas_);
}

void TPaintBox::changeEvent(QEvent *Event)
{
    // A new palette or font may change every cell and the gaps.
    if (Event->type() == QEvent::PaletteChange || Event->type() == QEvent::FontChange ||
        Event->type() == QEvent::StyleChange) {
        drawn_.Forget();
        pictureKnown_ = false;
        update();
    }
    QWidget::changeEvent(Event);
}

void TPaintBox::mousePressEvent(QMouseEvent *Event)
{
    if (Event->button() == Qt::LeftButton && OnMouseDown) {
        const QPoint at = Event->position().toPoint();
        OnMouseDown(at.x(), at.y());
        return;
    }
    QWidget::mousePressEvent(Event);
}

void TPaintBox::mouseDoubleClickEvent(QMouseEvent *Event)
{
    if (Event->button() == Qt::LeftButton && OnDoubleClick) {
        const QPoint at = Event->position().toPoint();
        OnDoubleClick(at.x(), at.y());
        return;
    }
    QWidget::mouseDoubleClickEvent(Event);
}

void TPaintBox::paintEvent(QPaintEvent *Event)
{
    if (!OnPaint) return;
    // Failures must not unwind through the toolkit's paint machinery: they
    // are caught here and handed on outside it.
    const auto failed = [this] {
        // Part of it may be drawn: what the window shows is not known.
        drawn_.Forget();
        pictureKnown_ = false;
        if (paintingNow_)
            failure_ = std::current_exception();
        else if (OnPaintError)
            OnPaintError(std::current_exception());
    };
    QPainter painter(this);
    // Asked for by a refresh, the paint draws the cells that changed. Any
    // other part (a new or resized window, another widget's paint) is drawn
    // whole, the gaps between the cells as the toolkit erases a box.
    const QRegion lost = keep_ ? Event->region() - asked_ : Event->region();
    if (!lost.isEmpty()) {
        drawn_.Forget();
        if (keep_) painter.fillRect(rect(), palette().color(QPalette::Window));
    }
    drawn_.ClearChanged();
    const bool whole = !lost.isEmpty() && Event->region() == QRegion(rect());
    try {
        Draw(painter);
        if (whole) pictureKnown_ = true;
    } catch (...) {
        failed();
    }
    drawn_.ClearChanged();
    // Cells drawn outside a partial paint were cut off; a whole paint
    // follows so that what is known to be shown is shown.
    if (keep_ && !lost.isEmpty() && Event->region() != QRegion(rect())) {
        drawn_.Forget();
        update();
    }
}
