// The form's rectangles at design size and beyond: plain arithmetic, no
// windows.
#include "window/FormLayout.h"
#include "tests/support/ParamNames.h"
#include "tests/support/RectText.h"

#include <gtest/gtest.h>

#include <iterator>
#include <utility>

namespace {

// Checks the rectangles that LayOutMainForm and LayOutCheckWindow compute, and the rounding of
// ScaleToDpi. The main form is compared with exact rectangles from a table. The check window is
// held to rules instead: edges in order, no negative left edge, no two controls overlapping, and
// an exact size only for its grid. Each table row runs as a test of its own, named after the row.
struct TLayoutCase {
    const char *Name;
    // Width and Height are in pixels at that Dpi: the design size of 560 x 680 at 96 becomes 840 x
    // 1020 at 144.
    int Width, Height, Dpi;
    // The rows fill this by position, so the rectangles must stay in the order in which
    // TFormLayout declares its members.
    TFormLayout Expected;
};

// Rectangles as left, top, right, bottom; the form resource gives left, top,
// width, height.
const TLayoutCase LayoutCases[] = {
    {"design size", 560, 680, 96,
     {{0, 0, 560, 56}, {0, 56, 560, 600}, {0, 600, 560, 680},
      {8, 8, 129, 24}, {136, 8, 560, 29}, {8, 24, 129, 45}, {136, 32, 416, 50}, {420, 31, 484, 52}, {488, 32, 552, 50}}},
    {"wider and lower: the grid and the Run box follow", 800, 500, 96,
     {{0, 0, 800, 56}, {0, 56, 800, 420}, {0, 420, 800, 500},
      {8, 8, 129, 24}, {136, 8, 800, 29}, {8, 24, 129, 45}, {136, 32, 656, 50}, {660, 31, 724, 52}, {728, 32, 792, 50}}},
    {"150 percent", 840, 1020, 144,
     {{0, 0, 840, 84}, {0, 84, 840, 900}, {0, 900, 840, 1020},
      {12, 12, 194, 36}, {204, 12, 840, 44}, {12, 36, 194, 68}, {204, 48, 624, 75}, {630, 47, 726, 79}, {732, 48, 828, 75}}},
    {"too low for the grid: the label overlaps the panel", 300, 100, 96,
     {{0, 0, 300, 56}, {0, 56, 300, 56}, {0, 20, 300, 100},
      {8, 8, 129, 24}, {136, 8, 300, 29}, {8, 24, 129, 45}, {136, 32, 156, 50}, {160, 31, 224, 52}, {228, 32, 292, 50}}},
    {"narrower than the Run box's left edge", 100, 680, 96,
     {{0, 0, 100, 56}, {0, 56, 100, 600}, {0, 600, 100, 680},
      {8, 8, 129, 24}, {136, 8, 136, 29}, {8, 24, 129, 45}, {136, 32, 136, 50}, {136, 31, 136, 52}, {136, 32, 136, 50}}},
};

class FormLayoutTest : public ::testing::TestWithParam<TLayoutCase> {};

TEST_P(FormLayoutTest, ControlsGoWhereTheFormResourcePutsThem)
{
    const TLayoutCase &c = GetParam();
    const TFormLayout layout = LayOutMainForm(c.Width, c.Height, c.Dpi);
    // Compared member by member, so that a failure names the control that is off.
    EXPECT_EQ(layout.Panel1, c.Expected.Panel1);
    EXPECT_EQ(layout.ResultPaint, c.Expected.ResultPaint);
    EXPECT_EQ(layout.ErrLabel, c.Expected.ErrLabel);
    EXPECT_EQ(layout.Label1, c.Expected.Label1);
    EXPECT_EQ(layout.TestCheck, c.Expected.TestCheck);
    EXPECT_EQ(layout.BreakDetectEdit, c.Expected.BreakDetectEdit);
    EXPECT_EQ(layout.HealthLabel, c.Expected.HealthLabel);
    EXPECT_EQ(layout.CheckButton, c.Expected.CheckButton);
    EXPECT_EQ(layout.RecordCheck, c.Expected.RecordCheck);
}

// GoogleTest finds this overload through the argument's namespace and prints the row's name in
// place of its raw bytes.
void PrintTo(const TLayoutCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

// GoogleTest wants test names unique and without spaces or punctuation, so the readable row names
// go through CaseName.
INSTANTIATE_TEST_SUITE_P(Sizes, FormLayoutTest, ::testing::ValuesIn(LayoutCases),
                         [](const ::testing::TestParamInfo<TLayoutCase> &Info) { return CaseName(Info.param.Name); });


// Covers an exact result (56 * 120 / 96 = 70), fractions below a half and a half itself:
// truncating would fail the last line, rounding everything up the two before it.
TEST(ScaleToDpi, RoundsToTheNearestPixel)
{
    EXPECT_EQ(ScaleToDpi(56, 96), 56);
    EXPECT_EQ(ScaleToDpi(56, 120), 70);
    EXPECT_EQ(ScaleToDpi(121, 120), 151);  // 151.25
    EXPECT_EQ(ScaleToDpi(21, 120), 26);    // 26.25
    EXPECT_EQ(ScaleToDpi(1, 144), 2);      // 1.5 rounds up
}

// The check window: at design size its grid is the main grid's 560 x 544;
// at any size and resolution its controls stay apart and inside the window.
struct TCheckLayoutCase {
    const char *Name;
    int Width, Height, Dpi;
};

// The second row scales both sides and the resolution by 3/2, so it is the first row enlarged. The
// rows at 96 dpi with the design height also reach the exact grid check that ends the test.
const TCheckLayoutCase CheckLayoutCases[] = {
    {"design size", CheckDesignWidth, CheckDesignHeight, 96},
    {"150 percent", CheckDesignWidth * 3 / 2, CheckDesignHeight * 3 / 2, 144},
    {"cut to a 768 pixel screen at 150 percent", CheckDesignWidth * 3 / 2, 700, 144},
    {"wider", 900, CheckDesignHeight, 96},
    {"too small for the grid", 300, 120, 96},
};

class CheckLayoutTest : public ::testing::TestWithParam<TCheckLayoutCase> {};

TEST_P(CheckLayoutTest, ControlsStayApartAndInside)
{
    const TCheckLayoutCase &c = GetParam();
    const TCheckLayout l = LayOutCheckWindow(c.Width, c.Height, c.Dpi);
    // Only controls listed here are checked; the name beside each rectangle tells in a failure
    // message which one it was.
    const std::pair<const char *, TRect> controls[] = {
        {"LimitsLabel", l.LimitsLabel}, {"LimitsName", l.LimitsName},       {"ChooseLimits", l.ChooseLimits},
        {"LimitsError", l.LimitsError}, {"MainsLabel", l.MainsLabel},       {"Mains", l.Mains},
        {"Builtin", l.Builtin},         {"Reference", l.Reference},         {"ReferenceName", l.ReferenceName},
        {"DurationLabel", l.DurationLabel}, {"DurationEdit", l.DurationEdit},
        {"UntilStopped", l.UntilStopped}, {"Start", l.Start},               {"Stop", l.Stop},
        {"StatisticLabel", l.StatisticLabel}, {"Statistic", l.Statistic},   {"Elapsed", l.Elapsed},
        {"SaveReport", l.SaveReport},   {"SerialLabel", l.SerialLabel},     {"Serial", l.Serial},
        {"PartLabel", l.PartLabel},     {"Part", l.Part},                   {"OperatorLabel", l.OperatorLabel},
        {"Operator", l.Operator},       {"ResultsLabel", l.ResultsLabel},   {"Results", l.Results},
        {"Station", l.Station},         {"Status", l.Status},
        {"Verdict", l.Verdict},         {"Grid", l.Grid},
        {"Detail", l.Detail},
    };
    // A control squeezed to zero width or height covers nothing, so it cannot overlap another.
    const auto empty = [](const TRect &R) { return R.Right <= R.Left || R.Bottom <= R.Top; };
    for (const auto &[name, rect] : controls) {
        // Equal edges pass: a control without room may shrink to nothing but must not turn inside
        // out.
        EXPECT_LE(rect.Left, rect.Right) << name;
        EXPECT_LE(rect.Top, rect.Bottom) << name;
        EXPECT_GE(rect.Left, 0) << name;
        // Below the design width controls may run past the right edge, so this bound is not asked
        // of the 300 pixel row.
        if (c.Width >= CheckDesignWidth) EXPECT_LE(rect.Right, c.Width) << name;
    }
    for (std::size_t i = 0; i < std::size(controls); ++i)
        for (std::size_t j = i + 1; j < std::size(controls); ++j) {
            const TRect &a = controls[i].second, &b = controls[j].second;
            if (empty(a) || empty(b)) continue;
            // The comparisons are strict, so neighbours may share an edge: spans 0 to 56 and 56 to
            // 600 do not overlap, as 56 < 56 is false.
            const bool overlap = a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
            EXPECT_FALSE(overlap) << controls[i].first << " and " << controls[j].first;
        }
    // The height of 544 holds only unscaled and at the design height, while the width follows the
    // window: 900 in the wider row.
    if (c.Dpi == 96 && c.Height == CheckDesignHeight) {
        EXPECT_EQ(l.Grid.Bottom - l.Grid.Top, 544);
        EXPECT_EQ(l.Grid.Right - l.Grid.Left, c.Width);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, CheckLayoutTest, ::testing::ValuesIn(CheckLayoutCases),
                         [](const ::testing::TestParamInfo<TCheckLayoutCase> &Info) {
                             return CaseName(Info.param.Name);
                         });

} // namespace
