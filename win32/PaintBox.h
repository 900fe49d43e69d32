// A plain drawing surface as a child window: whoever owns it draws it in
// OnPaint. Each picture is drawn into an off-screen bitmap first and then
// copied to the window, so a redraw never flickers. A grid's box keeps that
// bitmap as its picture between paints and draws only what changed.
#pragma once

#include "display/DrawnCells.h"
#include "win32/GdiCanvas.h"
#include "win32/OffscreenBitmap.h"
#include "win32/Window.h"

#include <exception>
#include <functional>
#include <vector>

class TPaintBox : public TWindow {
public:
    TPaintBox() = default;

    // Creates the window (WS_CHILD | WS_VISIBLE) under Parent; with
    // DoubleClicks the second press of a double click comes as
    // OnDoubleClick, else as another OnMouseDown.
    void Create(HWND Parent, int Id, HINSTANCE Instance, bool DoubleClicks = false);

    // Draws the picture on a canvas of Width x Height pixels, which starts
    // out in the window's background colour (clBtnFace); in a box that keeps
    // its picture, onto that picture as last drawn.
    std::function<void(TCanvas &Canvas, int Width, int Height)> OnPaint;
    // Called with a failure of OnPaint during an ordinary paint request.
    std::function<void(std::exception_ptr)> OnPaintError;
    // A press of the left mouse button at (X, Y) in the box.
    std::function<void(int X, int Y)> OnMouseDown;
    std::function<void(int X, int Y)> OnDoubleClick;

    // Paints at once onto the window, without waiting for a paint request; a
    // failure of OnPaint is thrown to the caller.
    void PaintNow();

    // Draws the picture onto Target (Width x Height); a failure of OnPaint is
    // thrown to the caller.
    void Paint(HDC Target, int Width, int Height);

    // Keeps the picture in the off-screen bitmap between paints, for a grid
    // whose OnPaint passes Drawn() on: a paint then draws only the cells that
    // changed, and only the strips of the columns drawn are copied to the
    // window. Without it every paint draws everything.
    void KeepPicture(bool Keep = true);
    TDrawnCells &Drawn() noexcept { return drawn_; }
    // The kept picture as last drawn, over its top-left Width() x Height()
    // pixels; nothing before the first paint.
    const TOffscreenBitmap &Picture() const noexcept { return buffer_; }

    // The box's client size.
    int Width() const;
    int Height() const;

private:
    LRESULT HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam) override;
    void PaintRequested();
    // OnPaint on Dc, which holds the background already.
    void Draw(HDC Dc, int Width, int Height);
    // Everything, filled first, straight onto Dc.
    void DrawWhole(HDC Dc, int Width, int Height);
    // Makes the off-screen bitmap at least Width x Height; false without one.
    bool PictureReady(HDC Like, int Width, int Height);
    // Brings the kept picture, in the bitmap already made, up to date; the
    // rectangles it drew, which are yet to be copied to the window.
    std::vector<RECT> DrawPicture(int Width, int Height);

    TGdiCanvas canvas_;
    TOffscreenBitmap buffer_;
    bool keep_ = false;
    bool pictureKnown_ = false;  // holds a whole drawing, gaps included
    int pictureWidth_ = 0, pictureHeight_ = 0;
    COLORREF pictureFace_ = 0;   // the background it was filled with
    TDrawnCells drawn_;
};
