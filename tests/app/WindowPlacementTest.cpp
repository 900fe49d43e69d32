#include "WindowPlacement.h"
#include "WindowText.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct TPlacementCase {
    const char *Name;
    int Width, Height;
    TRect Area, Expected;
    friend void PrintTo(const TPlacementCase &Case, std::ostream *Out) { *Out << Case.Name; }
};

class PlaceMainFormTest : public ::testing::TestWithParam<TPlacementCase> {};

TEST_P(PlaceMainFormTest, KeepsTheWindowOnTheScreen)
{
    const auto &c = GetParam();
    EXPECT_EQ(PlaceMainForm(c.Width, c.Height, c.Area), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, PlaceMainFormTest,
    ::testing::Values(
        // The design size on a common screen: centred in the area below a
        // 40-pixel panel, halves dropped.
        TPlacementCase{"FitsCentred", 568, 707, {0, 40, 1920, 1080}, {676, 206, 1244, 913}},
        TPlacementCase{"ExactFit", 568, 707, {10, 20, 578, 727}, {10, 20, 578, 727}},
        // 150% on 1024 x 768: too high, so the top edge is the area's and the
        // height is cut; still centred across.
        TPlacementCase{"TooHigh", 852, 1061, {0, 0, 1024, 740}, {86, 0, 938, 740}},
        TPlacementCase{"TooWideAndHigh", 1200, 900, {100, 50, 1124, 818}, {100, 50, 1124, 818}},
        // An area that does not start at the origin (a second screen).
        TPlacementCase{"SecondScreen", 568, 707, {1920, 0, 3200, 1024}, {2276, 158, 2844, 865}}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST(WindowTextTest, ErrorCaptionIsOneLinePerCodeEachEndedByCrLf)
{
    EXPECT_EQ(ErrorCaptionText({}), "");
    EXPECT_EQ(ErrorCaptionText({"0000002A", "7"}), "Error 0000002A\r\nError 7\r\n");
}

} // namespace
