// A plain drawing surface as a child window: whoever owns it draws the whole
// of it in OnPaint. Each picture is drawn into an off-screen bitmap first and
// then copied to the window in one go, so a redraw never flickers.
#pragma once

#include "win32/GdiCanvas.h"
#include "win32/OffscreenBitmap.h"
#include "win32/Window.h"

#include <exception>
#include <functional>

class TPaintBox : public TWindow {
public:
    TPaintBox() = default;

    // Creates the window (WS_CHILD | WS_VISIBLE) under Parent; with
    // DoubleClicks the second press of a double click comes as
    // OnDoubleClick, else as another OnMouseDown.
    void Create(HWND Parent, int Id, HINSTANCE Instance, bool DoubleClicks = false);

    // Draws the picture on a canvas of Width x Height pixels, which starts
    // out in the window's background colour (clBtnFace).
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

    // The box's client size.
    int Width() const;
    int Height() const;

private:
    LRESULT HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam) override;

    TGdiCanvas canvas_;
    TOffscreenBitmap buffer_;
};
