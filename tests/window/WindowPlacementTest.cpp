#include "window/WindowPlacement.h"
#include "window/WindowText.h"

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

struct TTrendCase {
    const char *Name;
    TRect MainFrame;
    int Index, Width, Height;
    TRect Area, Expected;
    friend void PrintTo(const TTrendCase &Case, std::ostream *Out) { *Out << Case.Name; }
};

class PlaceTrendWindowTest : public ::testing::TestWithParam<TTrendCase> {};

TEST_P(PlaceTrendWindowTest, OpensBesideTheMainWindowInsideTheArea)
{
    const auto &c = GetParam();
    EXPECT_EQ(PlaceTrendWindow(c.MainFrame, c.Index, c.Width, c.Height, c.Area), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, PlaceTrendWindowTest,
    ::testing::Values(
        TTrendCase{"RightOfTheMainWindow", {676, 206, 1244, 913}, 0, 440, 260, {0, 40, 1920, 1080},
                   {1252, 206, 1692, 466}},
        TTrendCase{"FurtherOnesAStepLower", {676, 206, 1244, 913}, 2, 440, 260, {0, 40, 1920, 1080},
                   {1252, 266, 1692, 526}},
        TTrendCase{"LeftWhenTheRightIsFull", {1300, 100, 1868, 807}, 0, 440, 260, {0, 0, 1920, 1080},
                   {852, 100, 1292, 360}},
        // The main window centred on 1024 x 768: no room on either side, so
        // against the right edge rather than cut off by it.
        TTrendCase{"NoRoomOnEitherSide", {228, 16, 796, 723}, 0, 440, 260, {0, 0, 1024, 740},
                   {584, 16, 1024, 276}},
        TTrendCase{"KeptAboveTheBottom", {228, 16, 796, 723}, 20, 440, 260, {0, 0, 1024, 740},
                   {584, 480, 1024, 740}},
        TTrendCase{"MainWindowHigherThanTheArea", {100, -50, 668, 657}, 0, 440, 260, {0, 0, 1920, 1040},
                   {676, 0, 1116, 260}},
        TTrendCase{"LargerThanTheArea", {228, 16, 796, 723}, 0, 1200, 900, {0, 0, 1024, 740},
                   {0, 0, 1024, 740}},
        TTrendCase{"SecondScreen", {2276, 158, 2844, 865}, 0, 440, 260, {1920, 0, 3200, 1024},
                   {2760, 158, 3200, 418}}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST(WindowTextTest, ErrorCaptionIsOneLinePerCodeEachEndedByCrLf)
{
    EXPECT_EQ(ErrorCaptionText({}), "");
    EXPECT_EQ(ErrorCaptionText({"0000002A", "7"}), "Error 0000002A\r\nError 7\r\n");
}

} // namespace
