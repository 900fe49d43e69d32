// The drawing surface the grid paints on: the few canvas operations it needs,
// with the project's own font and colour descriptions, so that the same
// drawing code paints a Qt widget, a GDI window, or is checked without a
// screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;  // right and bottom exclusive
    friend bool operator==(const TRect &, const TRect &) = default;
};

struct TSize {
    int cx = 0, cy = 0;
};

struct TPoint {
    int X = 0, Y = 0;
    friend bool operator==(const TPoint &, const TPoint &) = default;
};

struct TColor {
    std::uint8_t Red = 0, Green = 0, Blue = 0;
    friend bool operator==(const TColor &, const TColor &) = default;
};

// A font as the window describes it: the first family the system has, at a
// size in points (8 points are 11 pixels at 96 pixels per inch).
struct TFont {
    std::vector<std::string> Families;
    int PointSize = 8;
    friend bool operator==(const TFont &, const TFont &) = default;
};

class TCanvas {
public:
    virtual ~TCanvas() = default;

    virtual void AssignFont(const TFont &Font) = 0;
    virtual void SetFontColor(TColor Color) = 0;
    virtual void SetBrushColor(TColor Color) = 0;

    // Advance width and line height of Text (UTF-8) in the current font.
    virtual TSize TextExtent(std::string_view Text) = 0;
    // Fills Rect with the brush colour and draws Text with its top-left corner
    // at (X, Y), clipped to Rect.
    virtual void TextRect(const TRect &Rect, int X, int Y, std::string_view Text) = 0;
    // Fills Rect with the brush colour and draws Text squeezed horizontally so
    // that its advance width is Width pixels, top-left corner at (X, Y),
    // clipped to Clip (which lies inside Rect).
    virtual void CondensedTextRect(const TRect &Rect, const TRect &Clip, int X, int Y, int Width,
                                   std::string_view Text) = 0;
    // Fills Rect with the brush colour.
    virtual void FillRect(const TRect &Rect) = 0;

    // Lines: one pixel wide, in the pen colour, through Count points.
    virtual void SetPenColor(TColor Color) = 0;
    virtual void Polyline(const TPoint *Points, std::size_t Count) = 0;
};
