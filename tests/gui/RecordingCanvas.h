// A canvas that records what the grid draws, for checks without a screen.
#pragma once

#include "Canvas.h"
#include "QtCanvas.h"

#include <string>
#include <vector>

struct TDrawOp {
    enum TKind { Text, Fill } Kind;
    TRect Rect;
    int X = 0, Y = 0;
    std::string Content;
};

class TRecordingCanvas : public TCanvas {
public:
    // Fixed metrics: every character 6 pixels wide, lines 13 pixels high.
    void AssignFont(const QFont &Font) override { this->Font = Font; }
    void SetFontColor(const QColor &Color) override { FontColor = Color; }
    void SetBrushColor(const QColor &Color) override { Brush = Color; }
    TSize TextExtent(std::string_view Text) override { return {6 * static_cast<int>(Text.size()), 13}; }
    void TextRect(const TRect &Rect, int X, int Y, std::string_view Text) override
    {
        Ops.push_back({TDrawOp::Text, Rect, X, Y, std::string(Text)});
    }
    void FillRect(const TRect &Rect) override { Ops.push_back({TDrawOp::Fill, Rect, 0, 0, {}}); }

    QFont Font;
    QColor FontColor, Brush;
    std::vector<TDrawOp> Ops;
};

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
