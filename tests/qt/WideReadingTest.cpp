// A reading wider than its cell is shown whole, squeezed into the cell; a
// reading that fits is drawn exactly as a plain centred text.
#include "qt/MainUnit.h"
#include "qt/QtCanvas.h"
#include "display/ResultGrid.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <functional>
#include <string>

namespace {

// The latest-value cell of channel 0 at the design size, inside an image
// with room around it to catch ink that leaves the cell.
const TRect Cell{29, 0, 58, 17};
constexpr int ImageWidth = 90;
constexpr int ImageHeight = 24;
const QColor Outside(255, 255, 255);
const TColor Face{212, 208, 200};
const TColor Ink{0, 0, 0};

QImage DrawCell(const std::string &Text)
{
    QImage image(ImageWidth, ImageHeight, QImage::Format_RGB32);
    image.fill(Outside);
    QPainter painter(&image);
    TQtCanvas canvas;
    canvas.Begin(painter);
    canvas.AssignFont(MainFormFontDescription());
    canvas.SetBrushColor(Face);
    canvas.SetFontColor(Ink);
    TGridCells cells(canvas, ".");
    cells.Cell = Cell;
    cells.DrawCellText(Text);
    canvas.End();
    return image;
}

bool IsFace(QRgb Pixel)
{
    return qRed(Pixel) == Face.Red && qGreen(Pixel) == Face.Green && qBlue(Pixel) == Face.Blue;
}

int TextWidth(const std::string &Text)
{
    QImage scratch(1, 1, QImage::Format_RGB32);
    QPainter painter(&scratch);
    TQtCanvas canvas;
    canvas.Begin(painter);
    canvas.AssignFont(MainFormFontDescription());
    const int width = canvas.TextExtent(Text).cx;
    canvas.End();
    return width;
}

// "-2.5E18" as a test name: "minus2p5E18".
std::string CaseName(const ::testing::TestParamInfo<const char *> &Info)
{
    std::string name;
    for (const char *c = Info.param; *c; ++c) {
        if (*c == '-') name += "minus";
        else if (*c == '.') name += "p";
        else name += *c;
    }
    return name;
}

class WideReading : public ::testing::TestWithParam<const char *> {};

TEST_P(WideReading, StaysInsideItsCellWithEveryCharacterShown)
{
    const std::string text = GetParam();
    ASSERT_GT(TextWidth(text), Cell.Right - Cell.Left) << "not a wide text in the window's font";
    const QImage image = DrawCell(text);

    int inkLeft = ImageWidth, inkRight = -1;
    for (int y = 0; y < ImageHeight; ++y) {
        for (int x = 0; x < ImageWidth; ++x) {
            const QRgb pixel = image.pixel(x, y);
            const bool inCell = x >= Cell.Left && x < Cell.Right && y >= Cell.Top && y < Cell.Bottom;
            if (!inCell) {
                ASSERT_EQ(pixel, Outside.rgb()) << "ink outside the cell at " << x << "," << y;
                continue;
            }
            if (x == Cell.Left || x == Cell.Right - 1) {
                ASSERT_TRUE(IsFace(pixel)) << "the cell's outer column is inked at " << x << "," << y;
                continue;
            }
            if (!IsFace(pixel)) {
                inkLeft = std::min(inkLeft, x);
                inkRight = std::max(inkRight, x);
            }
        }
    }
    // Cut at the edges, a text's ink would start and end at the outer
    // columns' neighbours and lose characters; squeezed, it begins and ends
    // within a few pixels of them.
    ASSERT_LE(inkLeft, inkRight) << "nothing drawn";
    EXPECT_LE(inkLeft, Cell.Left + 4);
    EXPECT_GE(inkRight, Cell.Right - 5);
}

INSTANTIATE_TEST_SUITE_P(Texts, WideReading,
                         ::testing::Values("-12345.6", "123456.7", "-99999.9", "-2.5E18", "-1234567.8",
                                           "1.7976931348623157E308", "-123456789012345678.0",
                                           "999999999999999999.0"),
                         CaseName);

class FittingReading : public ::testing::TestWithParam<const char *> {};

// The ink of an image: its bounding box, copied out in black and white.
struct TInk {
    QRect Box;
    QImage Pixels;
};

TInk InkOf(const QImage &Image, const std::function<bool(QRgb)> &Inked)
{
    QRect box;
    for (int y = 0; y < Image.height(); ++y)
        for (int x = 0; x < Image.width(); ++x)
            if (Inked(Image.pixel(x, y))) box |= QRect(x, y, 1, 1);
    QImage pixels(box.size(), QImage::Format_Mono);
    for (int y = 0; y < box.height(); ++y)
        for (int x = 0; x < box.width(); ++x)
            pixels.setPixel(x, y, Inked(Image.pixel(box.x() + x, box.y() + y)) ? 1 : 0);
    return {box, pixels};
}

TEST_P(FittingReading, IsDrawnAsAPlainCentredText)
{
    const std::string text = GetParam();
    ASSERT_LE(TextWidth(text), Cell.Right - Cell.Left);
    const TInk drawn = InkOf(DrawCell(text), [](QRgb Pixel) { return Pixel != Outside.rgb() && !IsFace(Pixel); });
    ASSERT_FALSE(drawn.Box.isEmpty()) << "nothing drawn";
    EXPECT_TRUE(QRect(Cell.Left, Cell.Top, Cell.Right - Cell.Left, Cell.Bottom - Cell.Top).contains(drawn.Box));

    // The same text drawn by the toolkit itself, unsqueezed: the same ink.
    QImage plain(ImageWidth * 2, ImageHeight * 2, QImage::Format_RGB32);
    plain.fill(Qt::white);
    {
        QPainter painter(&plain);
        painter.setFont(ToQFont(MainFormFontDescription()));
        painter.setPen(Qt::black);
        painter.drawText(QPoint(10, 30), QString::fromStdString(text));
    }
    const TInk shaped = InkOf(plain, [](QRgb Pixel) { return Pixel != QColor(Qt::white).rgb(); });
    EXPECT_EQ(drawn.Box.size(), shaped.Box.size());
    EXPECT_TRUE(drawn.Pixels == shaped.Pixels) << "not the toolkit's own picture of the text";

    // Centred in the cell: the ink's middle within a pixel of the cell's
    // across, within two and a half down (the line's ascent and descent are
    // not the ink's).
    const double middle = (drawn.Box.left() + drawn.Box.right() + 1) / 2.0;
    EXPECT_NEAR(middle, (Cell.Left + Cell.Right) / 2.0, 1.0);
    const double height = (drawn.Box.top() + drawn.Box.bottom() + 1) / 2.0;
    EXPECT_NEAR(height, (Cell.Top + Cell.Bottom) / 2.0, 2.5);
}

INSTANTIATE_TEST_SUITE_P(Texts, FittingReading, ::testing::Values("0.0", "-0.1", "1234.6", "127", "1E18", "-INF"),
                         CaseName);

} // namespace
