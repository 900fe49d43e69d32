// A plain drawing surface: whoever owns it draws the whole of it in OnPaint.
#pragma once

#include "qt/QtCanvas.h"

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

protected:
    void paintEvent(QPaintEvent *Event) override;
    void mousePressEvent(QMouseEvent *Event) override;
    void mouseDoubleClickEvent(QMouseEvent *Event) override;

private:
    std::unique_ptr<TQtCanvas> canvas_;
    bool paintingNow_ = false;
    std::exception_ptr failure_;
};
