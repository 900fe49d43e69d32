// The check window's grid: what each cell says and in which colours, and
// which channel a click lands on.
#include "display/CheckGrid.h"
#include "tests/support/ParamNames.h"
#include "tests/support/RecordingCanvas.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace {

// The ops drawn in Rect, in order.
std::vector<TDrawOp> OpsIn(const TRecordingCanvas &Canvas, const TRect &Rect)
{
    // All matches are returned, not just the first, so that a test can also assert that a cell was
    // drawn exactly once.
    std::vector<TDrawOp> found;
    for (const TDrawOp &op : Canvas.Ops)
        if (op.Rect == Rect) found.push_back(op);
    return found;
}

TEST(CheckGridTest, CellsTakeTheirVerdictsColoursAndAFailedOneItsMark)
{
    // The three marks sit on neighbouring rows, whose rectangles share a pixel row: channel 4
    // covers 64 to 81 and channel 5 covers 80 to 97. Looking ops up by their exact rectangle keeps
    // them apart.
    TCheckCells cells;
    cells[4] = {TCellMark::Pass, "0.5"};
    cells[5] = {TCellMark::Fail, "2"};
    cells[6] = {TCellMark::Unchecked, "7"};
    TRecordingCanvas canvas;
    PaintCheckGrid(canvas, 560, 544, TestGridStyle, cells);

    // At 560 x 544 a row is 17 pixels high, the number 29 wide and the
    // statistic the three columns after it; rows overlap within a group of 8.
    const auto number = [](int Channel) { return TRect{0, Channel * 17 - Channel, 29, Channel * 17 - Channel + 17}; };
    // Good for channels 0 to 7 only: later groups start lower, by the strip between groups. The
    // right edge is 4 * 29 = 116.
    const auto value = [](int Channel) { return TRect{29, Channel * 17 - Channel, 116, Channel * 17 - Channel + 17}; };

    // The size is asserted before the element is read, as indexing an empty vector is undefined.
    const auto failed = OpsIn(canvas, value(5));
    ASSERT_EQ(failed.size(), 1u);
    // The two bytes are the multiplication sign in UTF-8.
    EXPECT_EQ(failed[0].Content, "\xC3\x97 2") << "a mark, not colour alone";
    EXPECT_EQ(failed[0].Brush, FailColour);
    EXPECT_EQ(failed[0].FontColor, MarkedText);
    ASSERT_EQ(OpsIn(canvas, number(5)).size(), 1u);
    EXPECT_EQ(OpsIn(canvas, number(5))[0].Content, "5");
    EXPECT_EQ(OpsIn(canvas, number(5))[0].Brush, FailColour);

    const auto passed = OpsIn(canvas, value(4));
    ASSERT_EQ(passed.size(), 1u);
    EXPECT_EQ(passed[0].Content, "0.5");
    EXPECT_EQ(passed[0].Brush, PassColour);

    const auto unchecked = OpsIn(canvas, value(6));
    ASSERT_EQ(unchecked.size(), 1u);
    EXPECT_EQ(unchecked[0].Brush, TestGridStyle.Face);
    EXPECT_EQ(unchecked[0].FontColor, TestGridStyle.Text);
    // Were the two colours equal, the brush checks above would hold and the cells would still look
    // alike.
    EXPECT_NE(PassColour, FailColour);
}

struct TCheckPointCase {
    const char *Name;
    int X, Y, Channel;
    friend void PrintTo(const TCheckPointCase &Case, std::ostream *Out) { *Out << Case.Name; }
};

class CheckChannelAtPointTest : public ::testing::TestWithParam<TCheckPointCase> {};

// Number and statistic both count as a hit on the row; the gap to their right does not.
TEST_P(CheckChannelAtPointTest, FindsTheRowUnderThePoint)
{
    const auto &c = GetParam();
    EXPECT_EQ(CheckChannelAtPoint(c.X, c.Y, 560, 544), c.Channel);
}

// y = 88 lies in channel 5's row, 80 to 97. x = 100 is still inside its statistic, which ends at
// 116, while 120 is past it. The last row ends at 537, so y = 543 hits nothing.
INSTANTIATE_TEST_SUITE_P(DesignSize, CheckChannelAtPointTest,
                         ::testing::Values(TCheckPointCase{"number", 10, 88, 5},
                                           TCheckPointCase{"statistic", 100, 88, 5},
                                           TCheckPointCase{"the gap after a block", 120, 88, -1},
                                           TCheckPointCase{"the second block", 200, 5, 32},
                                           TCheckPointCase{"the last row", 540, 536, 127},
                                           TCheckPointCase{"below the grid", 10, 543, -1}),
                         [](const auto &Info) { return CaseName(Info.param.Name); });

} // namespace
