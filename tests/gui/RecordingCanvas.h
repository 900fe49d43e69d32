// A canvas that records what the grid draws, for checks without a screen.
#pragma once

#include "Canvas.h"
#include "QtCanvas.h"
#include "ResultGrid.h"

#include <string>
#include <vector>

struct TDrawOp {
    enum TKind { Text, Fill, Condensed } Kind;
    TRect Rect;
    int X = 0, Y = 0;
    std::string Content;
    TRect Clip{};   // Condensed only
    int Width = 0;  // Condensed only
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
        Ops.push_back({TDrawOp::Text, Rect, X, Y, std::string(Text)});
    }
    void CondensedTextRect(const TRect &Rect, const TRect &Clip, int X, int Y, int Width,
                           std::string_view Text) override
    {
        Ops.push_back({TDrawOp::Condensed, Rect, X, Y, std::string(Text), Clip, Width});
    }
    void FillRect(const TRect &Rect) override { Ops.push_back({TDrawOp::Fill, Rect, 0, 0, {}}); }

    TFont Font;
    TColor FontColor, Brush;
    std::vector<TDrawOp> Ops;
};

// Light grey cells, black text, a font the recording canvas ignores.
inline const TGridStyle TestGridStyle{{{"Sans"}, 8}, {192, 192, 192}, {0, 0, 0}};

// The real canvas, recording the texts it draws as well.
class TWatchedQtCanvas : public TQtCanvas {
public:
    void TextRect(const TRect &Rect, int X, int Y, std::string_view Text) override
    {
        Texts.emplace_back(Text);
        if (FailAfter >= 0 && static_cast<int>(Texts.size()) > FailAfter)
            throw std::runtime_error("drawing failed");
        TQtCanvas::TextRect(Rect, X, Y, Text);
    }
    std::vector<std::string> Texts;
    int FailAfter = -1;  // throw on the text after this many, when not negative
};
