// The canvas over QPainter.
#pragma once

#include "Canvas.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStaticText>

#include <optional>
#include <string>
#include <unordered_map>

class TQtCanvas : public TCanvas {
public:
    // The painter is set for each paint; the shaped texts are kept between
    // paints, since most of them (the channel numbers, steady values) repeat.
    void Begin(QPainter &Painter);
    void End();

    void AssignFont(const QFont &Font) override;
    void SetFontColor(const QColor &Color) override;
    void SetBrushColor(const QColor &Color) override;
    TSize TextExtent(std::string_view Text) override;
    void TextRect(const TRect &Rect, int X, int Y, std::string_view Text) override;
    void FillRect(const TRect &Rect) override;

private:
    struct TShapedText {
        QStaticText Text;
        int Width = 0;
    };
    const TShapedText &Shaped(std::string_view Text);

    QPainter *painter_ = nullptr;
    QFont font_;
    std::optional<QFontMetrics> metrics_;
    QColor brush_ = Qt::white;
    QColor fontColor_ = Qt::black;
    std::unordered_map<std::string, TShapedText> shaped_;
};
