/*
 * Checks the trend plot in three stages: the value axis chosen for a set of samples, the text of a
 * tick, and the finished drawing. The first two are plain functions compared with tables of worked
 * results. The drawing goes to a recording canvas, whose lists of operations and lines are then
 * searched by colour, size and content. Samples carry a time in nanoseconds, the latest value and
 * two averages, and each of these values can be missing on its own.
 */
#include "state/ChannelTable.h"
#include "tests/support/RecordingCanvas.h"
#include "display/TrendPlot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double Largest = std::numeric_limits<double>::max();
const double Missing = MissingValue();
constexpr std::int64_t Second = 1'000'000'000;

// The time is raised before it is used, so the samples lie at 1 s, 2 s and so on. Both averages
// are missing, which leaves the latest values alone to decide the axis.
std::vector<TTraceSample> Latest(std::initializer_list<double> Values)
{
    std::vector<TTraceSample> samples;
    std::int64_t t = 0;
    for (const double v : Values) samples.push_back({t += Second, v, Missing, Missing});
    return samples;
}

struct TAxisCase {
    const char *Name;
    std::vector<TTraceSample> Samples;
    double Min, Max, Step;
    std::vector<double> Ticks;
    friend void PrintTo(const TAxisCase &Case, std::ostream *Out) { *Out << Case.Name; }
};

class ValueAxisTest : public ::testing::TestWithParam<TAxisCase> {};

TEST_P(ValueAxisTest, RoundTicksAroundWhatIsShown)
{
    const auto &c = GetParam();
    const TValueAxis axis = ValueAxisFor(c.Samples);
    EXPECT_DOUBLE_EQ(axis.Min, c.Min);
    EXPECT_DOUBLE_EQ(axis.Max, c.Max);
    EXPECT_DOUBLE_EQ(axis.Step, c.Step);
    ASSERT_EQ(axis.Ticks.size(), c.Ticks.size());
    // The tolerance is a fraction of the step, so it suits any scale. A comparison relative to the
    // tick itself would be too strict at 0, where a rounding error as small as 1e-17 counts in
    // full.
    for (std::size_t k = 0; k < c.Ticks.size(); ++k) EXPECT_NEAR(axis.Ticks[k], c.Ticks[k], c.Step * 1e-9) << k;
}

// The ends move outward to multiples of the step: 3 to 17 becomes 0 to 20 in steps of 5. In
// "AveragesCount" the latest values are only 1 and 2, and the averages 40 and -60 set the range.
// Equal values get room on both sides, 5 giving 4.4 to 5.6. Infinite and missing values are passed
// over, and when nothing finite is left the axis is 0 to 1.
INSTANTIATE_TEST_SUITE_P(
    Ranges, ValueAxisTest,
    ::testing::Values(
        TAxisCase{"Ordinary", Latest({3, 17, 9}), 0, 20, 5, {0, 5, 10, 15, 20}},
        TAxisCase{"Negative", Latest({-0.3, -0.05}), -0.3, -0.05, 0.05, {-0.3, -0.25, -0.2, -0.15, -0.1, -0.05}},
        TAxisCase{"AveragesCount", {{0, 1, 40, Missing}, {Second, 2, Missing, -60}}, -60, 40, 20,
                  {-60, -40, -20, 0, 20, 40}},
        TAxisCase{"Flat", Latest({5, 5, 5}), 4.4, 5.6, 0.2, {4.4, 4.6, 4.8, 5.0, 5.2, 5.4, 5.6}},
        TAxisCase{"SingleZero", Latest({0}), -0.6, 0.6, 0.2, {-0.6, -0.4, -0.2, 0, 0.2, 0.4, 0.6}},
        TAxisCase{"InfinitiesLeftOut", Latest({Inf, 10, -Inf, 20}), 10, 20, 2, {10, 12, 14, 16, 18, 20}},
        TAxisCase{"AllMissing", Latest({Missing, Missing}), 0, 1, 0.2, {0, 0.2, 0.4, 0.6, 0.8, 1}},
        TAxisCase{"OnlyInfinities", Latest({Inf, -Inf}), 0, 1, 0.2, {0, 0.2, 0.4, 0.6, 0.8, 1}},
        TAxisCase{"Nothing", {}, 0, 1, 0.2, {0, 0.2, 0.4, 0.6, 0.8, 1}}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST(ValueAxisTest, TheWholeRangeOfDoublesStaysFinite)
{
    // Each set strains the arithmetic in its own way. The width from -Largest to Largest overflows
    // to infinity if it is simply subtracted. 4.9e-324 is the smallest positive double, so a step
    // derived from that range can underflow to 0. Near 1e15 doubles lie 0.125 apart, so the last
    // two values are neighbours, with no double between them to put a tick on.
    for (const auto &samples : {Latest({-Largest, Largest}), Latest({Largest}), Latest({1e300, 1e300 * 1.0000001}),
                                Latest({4.9e-324, 1e-323}), Latest({1e15 + 0.1, 1e15 + 0.3})}) {
        const TValueAxis axis = ValueAxisFor(samples);
        SCOPED_TRACE(::testing::Message() << "from " << samples.front().Latest << " to " << samples.back().Latest);
        EXPECT_TRUE(std::isfinite(axis.Min) && std::isfinite(axis.Max) && std::isfinite(axis.Step));
        // Strictly less, so that the axis has a width even where all samples are equal.
        EXPECT_LT(axis.Min, axis.Max);
        EXPECT_GT(axis.Step, 0);
        EXPECT_FALSE(axis.Ticks.empty());
        EXPECT_LE(axis.Ticks.size(), 12u);
    }
}

struct TTickCase {
    double Value, Step;
    const char *Separator, *Text;
    friend void PrintTo(const TTickCase &Case, std::ostream *Out) { *Out << Case.Text; }
};

class TickTextTest : public ::testing::TestWithParam<TTickCase> {};

TEST_P(TickTextTest, HasTheDecimalsTheStepNeeds)
{
    EXPECT_EQ(TickText(GetParam().Value, GetParam().Step, GetParam().Separator), GetParam().Text);
}

// The step sets the decimals: 0.05 needs two, 0.2 one, 5 and 200 none. -1e-17 rounds to zero and
// loses its sign, giving "0.0". The separator replaces only the decimal point and does not group
// thousands, so 1000 stays "1000".
INSTANTIATE_TEST_SUITE_P(Texts, TickTextTest,
                         ::testing::Values(TTickCase{20, 5, ".", "20"}, TTickCase{-0.25, 0.05, ".", "-0.25"},
                                           TTickCase{0.4, 0.2, ",", "0,4"}, TTickCase{-1e-17, 0.2, ".", "0.0"},
                                           TTickCase{1000, 200, ",", "1000"}, TTickCase{2e300, 1e300, ".", "2e+300"}));

class TrendDrawingTest : public ::testing::Test {
protected:
    // The tests tell the lines apart by colour alone, so the two averages need colours that differ
    // from each other and from the black of the other entries.
    const TTrendStyle style{{{"Sans"}, 8},   {255, 255, 255}, {0, 0, 0},   {0, 0, 0},
                            {200, 0, 0}, {0, 0, 200},     {0, 150, 0}};
};

TEST_F(TrendDrawingTest, PointsForLatestLinesForAveragesGapsForMissing)
{
    // The time axis covers the 30 s before this moment, so samples at 1 to 5 s all fall inside it,
    // near the left edge.
    const std::int64_t now = 30 * Second;
    const std::vector<TTraceSample> samples = {
        {1 * Second, 1, 1, 1},
        {2 * Second, 2, 1.5, 1.1},
        {3 * Second, Missing, 1.5, 1.1},  // latest missing: no point, the lines go on
        {4 * Second, 3, Missing, 1.2},    // a gap in the 1/16 line only
        {5 * Second, 4, 2, 1.3},
    };
    TRecordingCanvas canvas;
    DrawTrend(canvas, 400, 200, samples, now, style, ".");

    // The key at the top right is drawn last: a 12-pixel level line for
    // each average and a 3x3 square for the latest values.
    const auto linesOf = [&](TColor Color) {
        std::vector<std::vector<TPoint>> lines;
        for (const auto &line : canvas.Lines)
            if (line.Color == Color) lines.push_back(line.Points);
        // An EXPECT and an if in place of an ASSERT, which returns without a value and so cannot
        // stand in a lambda that returns the lines.
        EXPECT_FALSE(lines.empty());
        if (!lines.empty()) {
            const auto &key = lines.back();
            // 12 pixels counted with both ends, hence a difference of 11.
            EXPECT_TRUE(key.size() == 2 && key[0].Y == key[1].Y && key[1].X - key[0].X == 11);
            lines.pop_back();
        }
        return lines;
    };
    const auto avg16 = linesOf(style.Avg16), avg256 = linesOf(style.Avg256);
    // The 1/16 average is present at 1, 2 and 3 s, missing at 4 s and present again at 5 s. That
    // gives one line of three points and a lone point, which is drawn as a line of two.
    ASSERT_EQ(avg16.size(), 2u);
    EXPECT_EQ(avg16[0].size(), 3u);
    EXPECT_EQ(avg16[1].size(), 2u) << "a lone point after the gap is drawn as a dot";
    ASSERT_EQ(avg256.size(), 1u);
    EXPECT_EQ(avg256[0].size(), 5u);

    // Points: 3x3 squares, one per latest value present, later in time to
    // the right and higher values higher up.
    std::vector<TRect> points;
    for (const auto &op : canvas.Ops)
        if (op.Kind == TDrawOp::Fill && op.Rect.Right - op.Rect.Left == 3 && op.Rect.Bottom - op.Rect.Top == 3)
            points.push_back(op.Rect);
    // Four of the five samples have a latest value, and the key adds one more square. The size is
    // asserted first because pop_back on an empty vector is undefined.
    ASSERT_EQ(points.size(), 5u);
    points.pop_back();  // the key's
    for (std::size_t k = 1; k < points.size(); ++k) {
        EXPECT_GT(points[k].Left, points[k - 1].Left);
        // The values rise from 1 to 4 while y grows downward, so each square must lie above the
        // one before.
        EXPECT_LT(points[k].Top, points[k - 1].Top);
    }
}

TEST_F(TrendDrawingTest, AxesCarryRoundTicksAndSeconds)
{
    TRecordingCanvas canvas;
    DrawTrend(canvas, 400, 200, Latest({0.5, 2.5}), 30 * Second, style, ",");
    std::vector<std::string> texts;
    for (const auto &op : canvas.Ops)
        if (op.Kind == TDrawOp::Text) texts.push_back(op.Content);
    // Ticks half a unit apart need one decimal, so the whole number is written "1,0", with the
    // separator passed in.
    for (const char *expected : {"0,5", "1,0", "2,5", "-30 s", "-15 s", "0 s"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << expected;
}

TEST_F(TrendDrawingTest, TooSmallASurfaceDrawsOnlyTheBackground)
{
    TRecordingCanvas canvas;
    DrawTrend(canvas, 20, 15, Latest({1, 2}), 30 * Second, style, ".");
    EXPECT_TRUE(canvas.Lines.empty());
    // The single operation covers the whole surface, so no axis, text or key was drawn on it.
    ASSERT_EQ(canvas.Ops.size(), 1u);
    EXPECT_EQ(canvas.Ops[0].Rect, (TRect{0, 0, 20, 15}));
}

} // namespace
