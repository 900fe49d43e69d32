// The real canvas over QPainter, recording the texts it draws.
#pragma once

#include "qt/QtCanvas.h"
#include "tests/support/RecordingCanvas.h"

#include <stdexcept>

#include <string>
#include <vector>

// The real canvas, recording the texts it draws as well (a grid that keeps
// its picture draws only the cells that changed) and its drawings.
class TWatchedQtCanvas : public TQtCanvas {
public:
    void TextRect(const TRect &Rect, int X, int Y, std::string_view Text) override
    {
        Texts.emplace_back(Text);
        if (FailAfter >= 0 && static_cast<int>(Texts.size()) > FailAfter)
            throw std::runtime_error("drawing failed");
        TQtCanvas::TextRect(Rect, X, Y, Text);
    }
    // The grid assigns the font once at the start of every drawing.
    using TQtCanvas::AssignFont;
    void AssignFont(const TFont &Font) override
    {
        ++Drawings;
        TQtCanvas::AssignFont(Font);
    }
    std::vector<std::string> Texts;
    int FailAfter = -1;  // throw on the text after this many, when not negative
    int Drawings = 0;
};
