/*
 * Paints the channel grid into a canvas that records each drawing operation, then checks
 * rectangles, texts, positions and colours by operation index. The tests write to the shared
 * Channels table first and then call Paint, since a painting shows the table as it stands at that
 * moment. The table and LC_ALL outlive a test, so the fixture resets both before and after each
 * one.
 */
#include "state/ChannelTable.h"
#include "tests/support/RecordingCanvas.h"
#include "display/ResultGrid.h"
#include "tests/support/SystemLocale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace {

class ResultGridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("LC_ALL", "C", 1);
        ResetChannels();
    }
    void TearDown() override
    {
        ResetChannels();
        setenv("LC_ALL", "C", 1);
    }

    // Op index of channel I's column (0 number, 1 latest, 2 avg16, 3 avg256).
    static std::size_t OpOf(int Channel, int Column) { return static_cast<std::size_t>(Channel * 4 + Column); }

    TRecordingCanvas Paint(int Width, int Height)
    {
        TRecordingCanvas canvas;
        ResultPaintPaint(canvas, Width, Height, TestGridStyle);
        return canvas;
    }
};

TEST_F(ResultGridTest, CellRectanglesAtTheDesignSize)
{
    const auto canvas = Paint(560, 544);
    ASSERT_EQ(canvas.Ops.size(), 512u);
    struct TCase { int Channel, Column; TRect Rect; };
    // The expected numbers follow a pattern: blocks of 32 channels start 145 pixels apart, which
    // is four 29-pixel cells and one cell of gap. A row starts at row * 17 minus row % 8, so row 7
    // starts at 119 - 7 = 112 and row 8 at 136.
    const TCase cases[] = {
        {0, 0, {0, 0, 29, 17}},
        {0, 1, {29, 0, 58, 17}},
        {1, 0, {0, 16, 29, 33}},
        {8, 0, {0, 136, 29, 153}},
        {32, 0, {145, 0, 174, 17}},
        {127, 3, {522, 520, 551, 537}},
        {7, 3, {87, 112, 116, 129}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(canvas.Ops[OpOf(c.Channel, c.Column)].Rect, c.Rect)
            << "channel " << c.Channel << " column " << c.Column;
}

TEST_F(ResultGridTest, AfterResetOnlyTheChannelNumbersShow)
{
    const auto canvas = Paint(560, 544);
    for (int i = 0; i < ChannelCount; ++i) {
        const auto &number = canvas.Ops[OpOf(i, 0)];
        ASSERT_EQ(number.Kind, TDrawOp::Text);
        EXPECT_EQ(number.Content, std::to_string(i));
        for (int column = 1; column < 4; ++column)
            EXPECT_EQ(canvas.Ops[OpOf(i, column)].Kind, TDrawOp::Fill) << i << "/" << column;
    }
    EXPECT_EQ(canvas.Brush, TestGridStyle.Face);
    EXPECT_EQ(canvas.FontColor, TestGridStyle.Text);
}

TEST_F(ResultGridTest, ValuesAreCentredAndFormatted)
{
    // The three values are Latest, Avg16 and Avg256, painted in columns 1 to 3. -0.05 rounds away
    // from zero to "-0.1", while -0.04 rounds to zero and must lose its minus sign. A NaN leaves a
    // plain fill without text.
    Channels[0] = {1234.56, -0.05, -0.04};
    Channels[1] = {-0.0, std::numeric_limits<double>::quiet_NaN(), 1e18};
    const auto canvas = Paint(560, 544);
    EXPECT_EQ(canvas.Ops[OpOf(0, 1)].Content, "1234.6");
    EXPECT_EQ(canvas.Ops[OpOf(0, 2)].Content, "-0.1");
    EXPECT_EQ(canvas.Ops[OpOf(0, 3)].Content, "0.0");
    EXPECT_EQ(canvas.Ops[OpOf(1, 1)].Content, "0.0");
    EXPECT_EQ(canvas.Ops[OpOf(1, 2)].Kind, TDrawOp::Fill);
    EXPECT_EQ(canvas.Ops[OpOf(1, 3)].Content, "1E18");

    // "1234.6" is 36 wide here, wider than the 29-pixel cell: it is squeezed
    // to 27 pixels, centred, and clipped inside the cell's outer columns.
    const auto &wide = canvas.Ops[OpOf(0, 1)];
    EXPECT_EQ(wide.Kind, TDrawOp::Condensed);
    EXPECT_EQ(wide.Rect, (TRect{29, 0, 58, 17}));
    EXPECT_EQ(wide.Clip, (TRect{30, 0, 57, 17}));
    EXPECT_EQ(wide.Width, 27);
    EXPECT_EQ(wide.X, (29 + 58 - 27) / 2);
    EXPECT_EQ(wide.Y, (0 + 17 - 13) / 2);
    // Texts that fit are centred as they are, truncating towards zero.
    EXPECT_EQ(canvas.Ops[OpOf(0, 0)].Kind, TDrawOp::Text);
    EXPECT_EQ(canvas.Ops[OpOf(0, 0)].X, (0 + 29 - 6) / 2);
    EXPECT_EQ(canvas.Ops[OpOf(1, 3)].Kind, TDrawOp::Text);  // "1E18", 24 wide

    // Rows lower than the text: the centre of the first row is negative and
    // is truncated towards zero (-1), not floored (-2).
    const auto low = Paint(560, 320);
    EXPECT_EQ(low.Ops[OpOf(0, 0)].Y, -1);
}

TEST_F(ResultGridTest, DegenerateSizesGiveEmptyCells)
{
    struct TCase { int Width, Height; };
    // Across, the grid needs 19 cell widths (four blocks of five, less the last gap), and down it
    // needs 32 rows. 18 and 31 pixels are each one short, so a cell gets no whole pixel.
    for (const auto c : {TCase{18, 544}, TCase{560, 31}, TCase{0, 0}}) {
        const auto canvas = Paint(c.Width, c.Height);
        for (const auto &op : canvas.Ops)
            EXPECT_TRUE(op.Rect.Right == op.Rect.Left || op.Rect.Bottom == op.Rect.Top)
                << c.Width << "x" << c.Height;
    }
}

TEST_F(ResultGridTest, ReadsTheDecimalSeparatorAtEachDrawing)
{
    Channels[3].Latest = 2.5;
    EXPECT_EQ(Paint(560, 544).Ops[OpOf(3, 1)].Content, "2.5");
    if (!SystemLocale::Installed(SystemLocale::German))
        GTEST_SKIP() << SystemLocale::German << " is not installed (scripts/setup.sh installs it)";
    // No reset or new object comes between the two paintings, so a separator remembered from the
    // first would still show "2.5" here.
    setenv("LC_ALL", SystemLocale::German, 1);
    EXPECT_EQ(Paint(560, 544).Ops[OpOf(3, 1)].Content, "2,5");
}

} // namespace
