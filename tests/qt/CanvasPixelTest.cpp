// The canvas sets number texts from glyphs laid out once per character
// (blended straight into the image from glyphs rasterised once, where it
// can) and keeps other texts shaped; each must put exactly the pixels on the image
// that shaping each text as a whole (QStaticText) puts there, and give
// exactly the widths QFontMetrics gives, whatever the value, separator, font
// and clipping, and whether a shaped text was kept or shaped again.
#include "numbers/FormatReading.h"
#include "qt/MainUnit.h"
#include "tests/support/ParamNames.h"
#include "qt/QtCanvas.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QRegularExpression>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QStaticText>

#include <cmath>
#include <iostream>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr int ImageWidth = 96;
constexpr int ImageHeight = 28;

struct TFontCase {
    const char *Name;
    QFont Font;
};

QFont Family(const char *Name, qreal Points, QFont::HintingPreference Hinting = QFont::PreferDefaultHinting)
{
    QFont font(QString::fromLatin1(Name));
    font.setPointSizeF(Points);
    font.setHintingPreference(Hinting);
    return font;
}

// The names of Fonts(), in its order; the cases are named before the
// application, without which there are no fonts, exists.
constexpr const char *FontNames[] = {
    "window font",
    "DejaVu Sans 8pt",
    "DejaVu Sans 11pt",
    "DejaVu Sans 9.5pt unhinted",
    "Liberation Sans 10pt unhinted",
    "Nimbus Sans Narrow 8pt",
};

std::vector<TFontCase> Fonts()
{
    return {
        {FontNames[0], MainFormFont()},
        {FontNames[1], Family("DejaVu Sans", 8)},
        {FontNames[2], Family("DejaVu Sans", 11)},
        // Unhinted advances are fractions of a pixel, so glyphs fall between
        // pixels and the sub-pixel placement must agree too.
        {FontNames[3], Family("DejaVu Sans", 9.5, QFont::PreferNoHinting)},
        {FontNames[4], Family("Liberation Sans", 10, QFont::PreferNoHinting)},
        {FontNames[5], Family("Nimbus Sans Narrow", 8)},
    };
}

const std::string Alphabet = "0123456789.,-+EINFA";

// Number texts as the grid shows them, and the edges of their alphabet.
std::vector<std::string> Texts()
{
    std::vector<std::string> texts = {"0.0", "-0.1", "INF", "-INF", "NAN", "1E18", "-1E18",
                                      "1.7976931348623157E308", "-4.9E-324", "123456789012345678.0",
                                      "1.0E-3", "FIN", "AA", "--", "..", ",,", "+1", "E", "-"};
    // Every pair of characters: a kerning or ligating pair shows here.
    for (char a : Alphabet)
        for (char b : Alphabet) texts.push_back(std::string{a, b});

    std::mt19937_64 random(20261215);
    std::uniform_real_distribution<double> exponent(-4, 24);
    std::uniform_real_distribution<double> live(-3000, 3000);
    const std::vector<std::string> separators = {".", ",", "\xC2\xB7", "\xD9\xAB"};
    for (int i = 0; i < 2500; ++i) {
        const std::string &separator = separators[static_cast<std::size_t>(i) % separators.size()];
        const double sign = (random() & 1) ? -1.0 : 1.0;
        const double value = (i % 3 == 0) ? live(random) : sign * std::pow(10.0, exponent(random));
        texts.push_back(FormatReading(value, separator));
    }
    for (const std::string &separator : separators) {
        texts.push_back(FormatReading(std::numeric_limits<double>::infinity(), separator));
        texts.push_back(FormatReading(-std::numeric_limits<double>::infinity(), separator));
        texts.push_back(FormatReading(std::numeric_limits<double>::max(), separator));
        texts.push_back(FormatReading(-std::numeric_limits<double>::denorm_min(), separator));
        texts.push_back(FormatReading(-0.04, separator));
        texts.push_back(FormatReading(999999999999999999.0, separator));
    }
    return texts;
}

// The cell and text position for the K-th drawing of a text: cells from
// narrower than the text (cut on both sides, as the grid centres it) to
// roomy, at varying heights so that the line is cut at the top or bottom too.
struct TPlacement {
    TRect Cell;
    int X = 0, Y = 0;
    QTransform Shift;  // the painter's own, as a child widget's painter has
};

TPlacement Place(int K, int Width, int Height)
{
    TPlacement place;
    const int cellWidth = 4 + (K * 7) % 64;
    const int cellHeight = Height - 3 + K % 7;
    place.Cell = {8 + K % 5, 4 - K % 3, 8 + K % 5 + cellWidth, 4 - K % 3 + cellHeight};
    place.X = (place.Cell.Left + place.Cell.Right - Width) / 2;
    place.Y = (place.Cell.Top + place.Cell.Bottom - Height) / 2 + (K % 4 == 3 ? 2 : 0);
    if (K % 6 == 5) place.Shift.translate(-3, 2);
    // A scaled painter, as on a high-density screen, must be handled too.
    if (K % 50 == 7) place.Shift.scale(1.5, 1.5);
    return place;
}

// What the canvas drew before number texts were set from glyphs: the text
// shaped as a whole by QStaticText, clipped to its cell when it reaches out.
void DrawShaped(QImage &Image, const QFont &Font, const QColor &Face, const QColor &Ink, const TPlacement &Place,
                const QString &Text)
{
    QPainter painter(&Image);
    painter.setTransform(Place.Shift);
    painter.setFont(Font);
    painter.setPen(Ink);
    const QRect rect(Place.Cell.Left, Place.Cell.Top, Place.Cell.Right - Place.Cell.Left,
                     Place.Cell.Bottom - Place.Cell.Top);
    painter.fillRect(rect, Face);
    QStaticText text(Text);
    text.setTextFormat(Qt::PlainText);
    text.setPerformanceHint(QStaticText::AggressiveCaching);
    text.prepare(QTransform(), Font);
    const QFontMetrics metrics(Font, &Image);
    const bool fits = Place.X >= Place.Cell.Left && Place.Y >= Place.Cell.Top &&
                      Place.X + metrics.horizontalAdvance(Text) <= Place.Cell.Right &&
                      Place.Y + metrics.height() <= Place.Cell.Bottom;
    if (!fits) painter.setClipRect(rect);
    painter.drawStaticText(Place.X, Place.Y, text);
}

QImage Blank(QImage::Format Format)
{
    QImage image(ImageWidth, ImageHeight, Format);
    image.fill(Qt::white);
    return image;
}

// An image format, a font (its place in Fonts()) and whether fills and
// glyphs go straight into the image or through the painter, per case.
class CanvasPixelTest : public ::testing::TestWithParam<std::tuple<QImage::Format, std::size_t, bool>> {};

TEST_P(CanvasPixelTest, NumberTextsDrawTheShapedPixelsAndWidths)
{
    const QImage::Format format = std::get<0>(GetParam());
    const TFontCase fontCase = Fonts().at(std::get<1>(GetParam()));
    // The font the system really gives: a stand-in would make the pixels
    // below compare a font other than the one named.
    const QStringList asked =
        fontCase.Font.families().isEmpty() ? QStringList{fontCase.Font.family()} : fontCase.Font.families();
    // The toolkit names the foundry too where several make the family.
    const QString given = QFontInfo(fontCase.Font).family().remove(QRegularExpression(QStringLiteral(" \\[.*\\]$")));
    ASSERT_TRUE(asked.contains(given)) << "asked for " << asked.join(", ").toStdString() << ", got "
                                       << given.toStdString();
    // Every text twice: the second time a shaped one is drawn from what the
    // canvas kept, or shaped again after it was given up.
    std::vector<std::string> texts = Texts();
    const std::size_t once = texts.size();
    for (std::size_t i = 0; i < once; ++i) texts.push_back(texts[i]);
    const QPalette palette = QApplication::palette();
    const struct {
        QColor Face, Ink;
    } colours[] = {{palette.color(QPalette::Button), palette.color(QPalette::ButtonText)},
                   {Qt::white, Qt::black},
                   {QColor(20, 40, 90), QColor(250, 200, 60)}};

    {
        // One canvas per font, kept across texts as the window keeps it; its
        // small limit makes shaped texts leave and come back.
        TQtCanvas canvas(TCanvasOptions{.ShapedTextLimit = 256, .Direct = std::get<2>(GetParam())});
        QImage scratch = Blank(format);
        {
            QPainter painter(&scratch);
            canvas.Begin(painter);
            canvas.AssignFont(fontCase.Font);
            canvas.End();
        }
        const QFontMetrics metrics(fontCase.Font, &scratch);
        int fromGlyphs = 0;
        int k = 0;
        int failed = 0;  // texts that went wrong; the first few are reported
        for (const std::string &text : texts) {
            SCOPED_TRACE(text);
            const QString qtext = QString::fromStdString(text);
            const TSize extent = canvas.TextExtent(text);
            EXPECT_EQ(extent.cx, metrics.horizontalAdvance(qtext));
            EXPECT_EQ(extent.cy, metrics.height());
            bool wrong = extent.cx != metrics.horizontalAdvance(qtext) || extent.cy != metrics.height();
            fromGlyphs += canvas.SetsFromGlyphs(text);

            const auto &colour = colours[static_cast<std::size_t>(k) % std::size(colours)];
            const TPlacement place = Place(k++, extent.cx, extent.cy);
            QImage expected = Blank(format);
            DrawShaped(expected, fontCase.Font, colour.Face, colour.Ink, place, qtext);
            QImage actual = Blank(format);
            {
                QPainter painter(&actual);
                painter.setTransform(place.Shift);
                canvas.Begin(painter);
                canvas.AssignFont(fontCase.Font);
                const auto ours = [](const QColor &C) {
                    return TColor{static_cast<std::uint8_t>(C.red()), static_cast<std::uint8_t>(C.green()),
                                  static_cast<std::uint8_t>(C.blue())};
                };
                canvas.SetBrushColor(ours(colour.Face));
                canvas.SetFontColor(ours(colour.Ink));
                canvas.TextRect(place.Cell, place.X, place.Y, text);
                canvas.End();
            }
            wrong = wrong || actual != expected;
            EXPECT_TRUE(actual == expected) << "cell " << place.Cell.Left << "," << place.Cell.Top << " - "
                                            << place.Cell.Right << "," << place.Cell.Bottom << " at " << place.X
                                            << "," << place.Y << " shifted " << place.Shift.dx() << "," << place.Shift.dy()
                                            << " scaled " << place.Shift.m11();
            if (wrong && ++failed == 10) {
                ADD_FAILURE() << "10 texts went wrong; the remaining texts of this font are not tried";
                break;
            }
        }
        RecordProperty(std::string("set from glyphs, ") + fontCase.Name, fromGlyphs);
        std::cout << "[          ] " << fontCase.Name << ": " << fromGlyphs << " of " << texts.size()
                  << " texts set from glyphs\n";
    }
}

INSTANTIATE_TEST_SUITE_P(
    WindowAndAlphaFormats, CanvasPixelTest,
    ::testing::Combine(::testing::Values(QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied),
                       ::testing::Range(std::size_t{0}, std::size(FontNames)), ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<QImage::Format, std::size_t, bool>> &Info) {
        const char *format = std::get<0>(Info.param) == QImage::Format_RGB32 ? "Rgb32_" : "Argb32Premultiplied_";
        const char *path = std::get<2>(Info.param) ? "_IntoTheImage" : "_ThroughThePainter";
        return format + CaseName(FontNames[std::get<1>(Info.param)]) + path;
    });

// A pair whose shaped advance is not the sum of its characters' advances
// (kerning) is set from single glyphs moved by the pair's adjustment; the
// pixel comparisons above cover every pair. Here the widths of texts that
// kern more than once, where adjustments add up, must be the metrics' too.
// (The window's face kerns "11", so this is no idle case.)
TEST(CanvasGlyphPathTest, KerningPairsAddTheirAdjustments)
{
    for (const TFontCase &fontCase : Fonts()) {
        SCOPED_TRACE(fontCase.Name);
        QImage scratch = Blank(QImage::Format_RGB32);
        TQtCanvas canvas;
        {
            QPainter painter(&scratch);
            canvas.Begin(painter);
            canvas.AssignFont(fontCase.Font);
            canvas.End();
        }
        const QFontMetricsF metricsF(fontCase.Font);
        const QFontMetrics metrics(fontCase.Font, &scratch);
        std::string kerned;
        for (char a : Alphabet)
            for (char b : Alphabet) {
                const QString pair = QString(QChar(a)) + QChar(b);
                if (metricsF.horizontalAdvance(pair) == metricsF.horizontalAdvance(QChar(a)) +
                                                            metricsF.horizontalAdvance(QChar(b)))
                    continue;
                kerned += std::string(" ") + a + b;
                for (const std::string &text : {std::string{a, b, a, b, a, b}, std::string{'-', '0', a, b, '.', a, b, '5'}}) {
                    SCOPED_TRACE(text);
                    EXPECT_EQ(canvas.TextExtent(text).cx, metrics.horizontalAdvance(QString::fromStdString(text)));
                }
            }
        std::cout << "[          ] " << fontCase.Name << ": kerned pairs" << (kerned.empty() ? " none" : kerned)
                  << "\n";
    }
}

TEST(CanvasGlyphPathTest, TakesOnlyTextsItCanSetExactly)
{
    QImage scratch = Blank(QImage::Format_RGB32);
    TQtCanvas canvas;
    {
        QPainter painter(&scratch);
        canvas.Begin(painter);
        canvas.AssignFont(MainFormFont());
        canvas.End();
    }
    // The window's font is the one the speed is for: its value texts must
    // take the cheap path, or the pixel comparisons above prove nothing.
    EXPECT_TRUE(canvas.SetsFromGlyphs("1234.5"));
    EXPECT_TRUE(canvas.SetsFromGlyphs("-0.1"));
    EXPECT_TRUE(canvas.SetsFromGlyphs("-INF"));
    EXPECT_TRUE(canvas.SetsFromGlyphs("1.5E18"));
    EXPECT_TRUE(canvas.SetsFromGlyphs("111.5"));  // "11" kerns in this face
    // Outside the alphabet, empty or longer than the path holds: shaped.
    EXPECT_FALSE(canvas.SetsFromGlyphs(""));
    EXPECT_FALSE(canvas.SetsFromGlyphs("1\xC2\xB7" "5"));
    EXPECT_FALSE(canvas.SetsFromGlyphs("12 3"));
    EXPECT_FALSE(canvas.SetsFromGlyphs("1e5"));
    EXPECT_FALSE(canvas.SetsFromGlyphs(std::string(65, '1')));
}

} // namespace
