#include "qt/PaintBox.h"

#include <QMouseEvent>
#include <QPainter>

TPaintBox::TPaintBox(QWidget *Parent)
    : QWidget(Parent), canvas_(std::make_unique<TQtCanvas>())
{
}

void TPaintBox::SetCanvas(std::unique_ptr<TQtCanvas> Canvas)
{
    canvas_ = std::move(Canvas);
}

void TPaintBox::PaintNow()
{
    paintingNow_ = true;
    failure_ = nullptr;
    repaint();
    paintingNow_ = false;
    if (failure_) {
        auto failure = failure_;
        failure_ = nullptr;
        std::rethrow_exception(failure);
    }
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

void TPaintBox::paintEvent(QPaintEvent *)
{
    if (!OnPaint) return;
    QPainter painter(this);
    canvas_->Begin(painter);
    // Failures must not unwind through the toolkit's paint machinery: they
    // are caught here and handed on outside it.
    try {
        OnPaint(*canvas_);
    } catch (...) {
        if (paintingNow_)
            failure_ = std::current_exception();
        else if (OnPaintError)
            OnPaintError(std::current_exception());
    }
    canvas_->End();
}
