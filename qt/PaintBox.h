// A plain drawing surface: whoever owns it draws it in OnPaint.
#pragma once

#include "display/DrawnCells.h"
#include "qt/QtCanvas.h"

#include <QRegion>

#include <QWidget>

#include <exception>
#include <functional>
#include <memory>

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

    // For a grid whose OnPaint passes Drawn() on: the window's own picture
    // of the box is kept between paints, so a refresh draws only the cells
    // that changed, and only the rectangles drawn are painted on the window
    // (and so sent to the display). Without it every paint draws everything.
    void KeepPicture(bool Keep = true);
    TDrawnCells &Drawn() noexcept { return drawn_; }

protected:
    void paintEvent(QPaintEvent *Event) override;
    void changeEvent(QEvent *Event) override;
    void mousePressEvent(QMouseEvent *Event) override;
    void mouseDoubleClickEvent(QMouseEvent *Event) override;

private:
    // The strips of the cells a drawing now would change.
    QRegion Changes();
    void Draw(QPainter &Painter);

    std::unique_ptr<TQtCanvas> canvas_;
    bool paintingNow_ = false;
    std::exception_ptr failure_;
    bool keep_ = false;
    // What PaintNow asked to be painted: any other part of a paint was lost
    // from the window's picture, or drawn over, and is drawn whole.
    QRegion asked_;
    bool pictureKnown_ = false;  // the window shows a whole drawing, gaps included
    TDrawnCells drawn_;
};

// Sets a grid's box up to keep its picture; with ZAV_GRID_DRAWING=painter in
// the environment (for benchmarks that compare both in one run) it draws
// every cell through the painter at every paint instead, as it once did.
void UseGridDrawing(TPaintBox &Box);
