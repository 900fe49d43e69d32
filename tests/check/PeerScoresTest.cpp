/*
 * Checks RobustZ against a second computation in long double, then on hand-picked edge inputs.
 * Make fills a channel array from a formula. The parameterised test passes it to both RobustZ and
 * Expected and compares them channel by channel, while the last test states its expectations
 * directly.
 */
#include "check/PeerScores.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// The median of a copy, the textbook way: sorted, the middle one or the
// mean of the middle two, in long double.
long double MedianOf(std::vector<long double> Values)
{
    std::sort(Values.begin(), Values.end());
    const std::size_t n = Values.size();
    // At least one value is needed, since n / 2 - 1 wraps round for n = 0.
    return n % 2 ? Values[n / 2] : (Values[n / 2 - 1] + Values[n / 2]) / 2;
}

TChannelFigures Expected(const TChannelFigures &Figures)
{
    std::vector<long double> values;
    for (const auto &f : Figures)
        if (f) values.push_back(*f);
    const long double median = MedianOf(values);
    std::vector<long double> deviations;
    long double meanDeviation = 0;
    for (const long double v : values) {
        deviations.push_back(std::fabs(v - median));
        meanDeviation += std::fabs(v - median) / values.size();
    }
    long double scale = 1.4826L * MedianOf(deviations);
    // When over half the values equal the median, the median deviation is 0 and the mean deviation
    // takes over. With 80 channels at 2 and the rest at 2 + c, it is 4968 / 128 = 38.8, so channel
    // 127 scores 127 / 48.6, about 2.6. If this is 0 too, all values are equal and score 0.
    if (scale == 0) scale = 1.2533L * meanDeviation;
    TChannelFigures out{};
    for (std::size_t c = 0; c < Figures.size(); ++c)
        if (Figures[c]) out[c] = scale == 0 ? 0.0 : static_cast<double>((*Figures[c] - median) / scale);
    return out;
}

struct TPeerCase {
    std::string Name;
    TChannelFigures Figures;
};

// The default -1 matches no channel, so none is left empty.
TChannelFigures Make(double (*Figure)(int), int Missing = -1)
{
    TChannelFigures figures{};
    for (int c = 0; c < ChannelCount; ++c)
        if (c != Missing) figures[static_cast<std::size_t>(c)] = Figure(c);
    return figures;
}

class PeerScores : public ::testing::TestWithParam<TPeerCase> {};

TEST_P(PeerScores, AreTheRobustZScoresOfAnIndependentComputation)
{
    const TChannelFigures &figures = GetParam().Figures;
    const TChannelFigures got = RobustZ(figures), want = Expected(figures);
    for (std::size_t c = 0; c < figures.size(); ++c) {
        // Must hold before the dereferences below: Expected fills exactly the channels that have a
        // figure.
        ASSERT_EQ(got[c].has_value(), figures[c].has_value()) << c;
        if (!got[c]) continue;
        EXPECT_FALSE(std::isnan(*got[c])) << c;
        // The tolerance is relative for scores beyond 1 and absolute below, so scores near 0 can
        // still match.
        EXPECT_NEAR(*got[c], *want[c], 1e-9 * std::max(1.0, std::fabs(*want[c]))) << c;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Figures, PeerScores,
    ::testing::Values(
        TPeerCase{"spread", Make([](int c) { return 0.3 + (c % 4) * 0.4 + c * 1e-3; })},
        TPeerCase{"one_noisy_channel_among_quiet_ones",
                  Make([](int c) { return c == 77 ? 5.0 : 1.0 + (c % 7) * 0.01; })},
        TPeerCase{"odd_count_with_a_channel_missing", Make([](int c) { return std::sin(c * 0.7); }, 9)},
        TPeerCase{"more_than_half_equal_mad_0", Make([](int c) { return c < 80 ? 2.0 : 2.0 + c; })},
        TPeerCase{"all_equal", Make([](int) { return 0.25; })},
        TPeerCase{"huge_offset_tiny_spread", Make([](int c) { return 1e12 + (c % 5) * 1e-3; })}),
    [](const ::testing::TestParamInfo<TPeerCase> &Info) { return Info.param.Name; });

TEST(PeerScoresEdges, ANoisyChannelStandsOutAndInfinitiesKeepTheirSign)
{
    TChannelFigures figures = Make([](int c) { return 1.0 + (c % 7) * 0.01; });
    figures[77] = 5.0;
    // The median is 1.03 and the median deviation 0.02, so the score is 3.97 / 0.02965, about 134.
    EXPECT_GT(*RobustZ(figures)[77], 100.0);
    EXPECT_LT(std::fabs(*RobustZ(figures)[3]), 2.0);

    figures[5] = INFINITY;
    figures[6] = -INFINITY;
    const TChannelFigures z = RobustZ(figures);
    EXPECT_EQ(*z[5], INFINITY);
    EXPECT_EQ(*z[6], -INFINITY);

    TChannelFigures none{};
    for (const auto &score : RobustZ(none)) EXPECT_FALSE(score);
    TChannelFigures infinite{};
    // Two of three values infinite make the median infinite, where inf - inf would give NaN.
    infinite[0] = infinite[1] = INFINITY;
    infinite[2] = 1.0;
    for (const auto &score : RobustZ(infinite)) {
        if (score) EXPECT_FALSE(std::isnan(*score));
    }
}

} // namespace
