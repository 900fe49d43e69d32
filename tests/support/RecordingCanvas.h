// A canvas that records what is drawn on it, for checks without a screen.
#pragma once

#include "display/Canvas.h"
#include "display/ResultGrid.h"

#include <string>
#include <string_view>
#include <vector>

struct TDrawOp {
    enum TKind { Text, Fill, Condensed } Kind;
    TRect Rect;
    int X = 0, Y = 0;
    std::string Content;
    TRect Clip{};   // Condensed only
    int Width = 0;  // Condensed only
    TColor Brush{}, FontColor{};  // as they were when drawn
};

class TRecordingCanvas : public TCanvas {
public:
    // Fixed metrics: every character 6 pixels wide, lines 13 pixels high.
    void AssignFont(const TFont &Font) override { this->Font = Font; }
    void SetFontColor(TColor Color) override { FontColor = Color; }
    void SetBrushColor(TColor Color) override { Brush = Color; }
    TSize TextExtent(std::string_view Text) override { return {6 * static_cast<int>(Text.size()), 13}; }
    void TextRect(const TRect &Rect, int X, int Y, std::string_view Text) override
    {
        Ops.push_back({TDrawOp::Text, Rect, X, Y, std::string(Text), {}, 0, Brush, FontColor});
    }
    void CondensedTextRect(const TRect &Rect, const TRect &Clip, int X, int Y, int Width,
                           std::string_view Text) override
    {
        Ops.push_back({TDrawOp::Condensed, Rect, X, Y, std::string(Text), Clip, Width, Brush, FontColor});
    }
    void FillRect(const TRect &Rect) override { Ops.push_back({TDrawOp::Fill, Rect, 0, 0, {}, {}, 0, Brush, FontColor}); }
    void SetPenColor(TColor Color) override { Pen = Color; }
    void Polyline(const TPoint *Points, std::size_t Count) override
    {
        Lines.push_back({Pen, std::vector<TPoint>(Points, Points + Count)});
    }

    struct TLine {
        TColor Color;
        std::vector<TPoint> Points;
    };
    std::vector<TLine> Lines;
    TColor Pen;

    TFont Font;
    TColor FontColor, Brush;
    std::vector<TDrawOp> Ops;
};

// Light grey cells, black text, a font the recording canvas ignores.
inline const TGridStyle TestGridStyle{{{"Sans"}, 8}, {192, 192, 192}, {0, 0, 0}};
