// A plain drawing surface: whoever owns it draws it in OnPaint.
#pragma once

#include "display/DrawnCells.h"
#include "qt/QtCanvas.h"

#include <QImage>
#include <QRegion>

#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

class TPaintBox : public QWidget {
    Q_OBJECT
public:
    explicit TPaintBox(QWidget *Parent = nullptr);

    std::function<void(TCanvas &Canvas)> OnPaint;
    // Called with a failure of OnPaint during an ordinary paint request.
    std::function<void(std::exception_ptr)> OnPaintError;
    // A press of the left mouse button at (X, Y).
    std::function<void(int X, int Y)> OnMouseDown;
    // A double click of the left button at (X, Y); without one, the second
    // press of a double click is an ordinary press.
    std::function<void(int X, int Y)> OnDoubleClick;

    // Paints at once, without waiting for a paint request; a failure of
    // OnPaint is thrown to the caller.
    void PaintNow();

    // Lets a test put a canvas of its own between the drawing code and the
    // painter.
    void SetCanvas(std::unique_ptr<TQtCanvas> Canvas);

    // Keeps the picture in an image between paints, for a grid whose OnPaint
    // passes Drawn() on: a paint then draws only the cells that changed, and
    // only the rectangles drawn are painted on the window (and so sent to
    // the display). Without it every paint draws everything.
    void KeepPicture(bool Keep = true);
    TDrawnCells &Drawn() noexcept { return drawn_; }
    // The kept picture, as last drawn.
    const QImage &Picture() const noexcept { return picture_; }

protected:
    void paintEvent(QPaintEvent *Event) override;
    void changeEvent(QEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;
    void mousePressEvent(QMouseEvent *Event) override;
    void mouseDoubleClickEvent(QMouseEvent *Event) override;

private:
    // Brings the kept picture up to date; the region it drew, which is yet
    // to be painted on the window.
    QRegion DrawPicture();
    // Whether the picture could be given the box's size.
    bool SizePicture() noexcept;
    void Draw(QPainter &Painter);

    std::unique_ptr<TQtCanvas> canvas_;
    bool paintingNow_ = false;
    std::exception_ptr failure_;
    bool keep_ = false;
    struct TUnmap {
        std::size_t Bytes;
        void operator()(void *Memory) const noexcept;
    };
    std::unique_ptr<void, TUnmap> pictureMemory_;
    QImage picture_;  // over pictureMemory_
    bool pictureKnown_ = false;  // holds a whole drawing, gaps included
    bool pictureFresh_ = false;  // drawn just now by PaintNow
    TDrawnCells drawn_;
};

// Sets a grid's box up to keep its picture; with ZAV_GRID_DRAWING=painter in
// the environment (for benchmarks that compare both in one run) it draws
// every cell through the painter at every paint instead, as it once did.
void UseGridDrawing(TPaintBox &Box);
