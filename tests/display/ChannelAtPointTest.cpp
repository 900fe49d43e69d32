#include "display/ResultGrid.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct TPointCase {
    int X, Y, Width, Height, Channel;
    friend void PrintTo(const TPointCase &Case, std::ostream *Out)
    {
        *Out << "(" << Case.X << "," << Case.Y << ") in " << Case.Width << "x" << Case.Height;
    }
};

class ChannelAtPointTest : public ::testing::TestWithParam<TPointCase> {};

TEST_P(ChannelAtPointTest, FindsTheNumberCellUnderThePoint)
{
    const auto &c = GetParam();
    EXPECT_EQ(ChannelAtPoint(c.X, c.Y, c.Width, c.Height), c.Channel);
}

// At the design size: channel 0's number cell is (0, 0, 29, 17), channel 1's
// (0, 16, 29, 33), channel 8's (0, 136, 29, 153), channel 32's
// (145, 0, 174, 17), channel 127's (435, 520, 464, 537).
INSTANTIATE_TEST_SUITE_P(
    DesignSize, ChannelAtPointTest,
    ::testing::Values(TPointCase{0, 0, 560, 544, 0}, TPointCase{28, 15, 560, 544, 0},
                      TPointCase{10, 16, 560, 544, 1},    // the shared pixel row is channel 1's, drawn last
                      TPointCase{10, 130, 560, 544, -1},  // the strip between channels 7 and 8
                      TPointCase{10, 136, 560, 544, 8}, TPointCase{29, 5, 560, 544, -1},  // a value cell
                      TPointCase{145, 0, 560, 544, 32}, TPointCase{463, 536, 560, 544, 127},
                      TPointCase{500, 536, 560, 544, -1}, TPointCase{-1, 0, 560, 544, -1},
                      TPointCase{0, 0, 18, 544, -1}));  // columns of width 0

} // namespace
