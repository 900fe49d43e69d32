// The drawing surface the grid paints on: the few canvas operations it needs,
// so that the same drawing code can paint a widget or be checked without a
// screen.
#pragma once

#include <QColor>
#include <QFont>

#include <string_view>

struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;  // right and bottom exclusive
    friend bool operator==(const TRect &, const TRect &) = default;
};

struct TSize {
    int cx = 0, cy = 0;
};

class TCanvas {
public:
    virtual ~TCanvas() = default;

    virtual void AssignFont(const QFont &Font) = 0;
    virtual void SetFontColor(const QColor &Color) = 0;
    virtual void SetBrushColor(const QColor &Color) = 0;

    // Advance width and line height of Text (UTF-8) in the current font.
    virtual TSize TextExtent(std::string_view Text) = 0;
    // Fills Rect with the brush colour and draws Text with its top-left corner
    // at (X, Y), clipped to Rect.
    virtual void TextRect(const TRect &Rect, int X, int Y, std::string_view Text) = 0;
    // Fills Rect with the brush colour.
    virtual void FillRect(const TRect &Rect) = 0;
};
