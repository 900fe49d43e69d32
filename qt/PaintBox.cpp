#include "qt/PaintBox.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include <sys/mman.h>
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
    picture_ = QImage();
    pictureMemory_.reset();
    pictureKnown_ = false;
    drawn_.Forget();
    // Every pixel comes from the kept picture: nothing need be erased first.
    setAttribute(Qt::WA_OpaquePaintEvent, Keep);
}

void TPaintBox::PaintNow()
{
    paintingNow_ = true;
    failure_ = nullptr;
    if (keep_) {
        QRegion drawn;
        try {
            drawn = DrawPicture();
        } catch (...) {
            paintingNow_ = false;
            throw;
        }
        // The picture is up to date: the paint only shows what was drawn.
        pictureFresh_ = true;
        if (!drawn.isEmpty()) repaint(drawn);
        pictureFresh_ = false;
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

bool TPaintBox::SizePicture() noexcept
{
    if (picture_.size() == size()) return true;
    // The picture's memory is mapped for its size and given back at once
    // when the size changes: the allocator would keep the largest picture
    // of a window resized over and over, or hand it back only now and then.
    // It is taken at the resize, not at the next paint, which a busy window
    // may skip for a size it passes through.
    picture_ = QImage();
    pictureMemory_.reset();
    const qsizetype stride = qsizetype{width()} * 4;
    const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height());
    pictureKnown_ = false;
    void *memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return false;
    pictureMemory_ = std::unique_ptr<void, TUnmap>(memory, TUnmap{bytes});
    picture_ = QImage(static_cast<uchar *>(memory), width(), height(), stride, QImage::Format_RGB32);
    return true;
}

void TPaintBox::TUnmap::operator()(void *Memory) const noexcept
{
    munmap(Memory, Bytes);
}

void TPaintBox::resizeEvent(QResizeEvent *Event)
{
    if (keep_ && width() > 0 && height() > 0) SizePicture();
    QWidget::resizeEvent(Event);
}

QRegion TPaintBox::DrawPicture()
{
    if (!OnPaint || width() <= 0 || height() <= 0) return {};
    QRegion drawn;
    if (!SizePicture()) throw std::bad_alloc();
    if (!pictureKnown_) {
        // What the toolkit erases a box to, in the gaps between the cells.
        picture_.fill(palette().color(QPalette::Window));
        drawn_.Forget();
        drawn = QRegion(rect());
    }
    drawn_.ClearChanged();
    try {
        QPainter painter(&picture_);
        Draw(painter);
    } catch (...) {
        // Part of it may be drawn: what the picture shows is not known.
        pictureKnown_ = false;
        throw;
    }
    pictureKnown_ = true;
    for (const TRect &strip : JoinColumns(drawn_.Changed()))
        drawn += QRect(strip.Left, strip.Top, strip.Right - strip.Left, strip.Bottom - strip.Top);
    drawn_.ClearChanged();
    return drawn;
}

void TPaintBox::changeEvent(QEvent *Event)
{
    // A new palette or font may change every cell and the gaps.
    if (Event->type() == QEvent::PaletteChange || Event->type() == QEvent::FontChange ||
        Event->type() == QEvent::StyleChange)
        pictureKnown_ = false;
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
        if (paintingNow_)
            failure_ = std::current_exception();
        else if (OnPaintError)
            OnPaintError(std::current_exception());
    };
    if (!keep_) {
        // Nothing is kept: every cell is drawn, whatever OnPaint is told,
        // and no rectangle is gathered from paint to paint.
        drawn_.Forget();
        drawn_.ClearChanged();
        QPainter painter(this);
        try {
            Draw(painter);
        } catch (...) {
            failed();
        }
        return;
    }
    QRegion drawn;
    if (!pictureFresh_) {
        try {
            drawn = DrawPicture();
        } catch (...) {
            failed();
        }
    }
    QPainter painter(this);
    if (QImage *window = PainterImage(painter)) {
        // Row by row straight into the window's image: the painter would
        // clip a copy to the paint's many strips pixel run by pixel run.
        const QPoint offset(static_cast<int>(painter.deviceTransform().dx()),
                            static_cast<int>(painter.deviceTransform().dy()));
        for (const QRect &asked : Event->region()) {
            const QRect source = asked & picture_.rect() & window->rect().translated(-offset);
            for (int y = source.top(); y <= source.bottom(); ++y)
                std::memcpy(window->scanLine(y + offset.y()) + (source.left() + offset.x()) * 4,
                            picture_.constScanLine(y) + source.left() * 4, static_cast<std::size_t>(source.width()) * 4);
        }
    } else {
        const QRect exposed = Event->rect();
        painter.drawImage(exposed.topLeft(), picture_, exposed);
    }
    // Cells that changed since the paint was asked for go to the window
    // with the next one.
    const QRegion later = drawn - Event->region();
    if (!later.isEmpty()) update(later);
}
