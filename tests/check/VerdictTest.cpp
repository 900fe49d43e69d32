#include "check/Verdict.h"
#include "tests/support/ParamNames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Channel i delivers i + k / 10 for k = 0..9 (mean i + 0.45), except
// channel 5, which is an open lead (always missing); blocks come every 0.05 s.
TCheckStats Stats()
{
    TCheckStats stats;
    std::vector<double> values(128);
    for (int k = 0; k < 10; ++k) {
        for (int i = 0; i < 128; ++i) values[static_cast<std::size_t>(i)] = i + k / 10.0;
        values[5] = std::nan("");
        stats.Add(k * 0.05, values.data(), values.size(), false);
    }
    return stats;
}

TEST(Verdict, ChannelsWithoutRulesAreUncheckedAndTheCheckPasses)
{
    const TCheckStats stats = Stats();
    const TLimits limits = ParseLimits("10-19,mean,,100\n", "x");
    const TVerdict verdict = Judge(stats, limits);
    EXPECT_EQ(verdict.Channels[9], TChannelVerdict::Unchecked);
    EXPECT_EQ(verdict.Channels[10], TChannelVerdict::Pass);
    EXPECT_EQ(verdict.Channels[20], TChannelVerdict::Unchecked);
    EXPECT_EQ(verdict.Stream, TChannelVerdict::Unchecked);
    EXPECT_TRUE(verdict.Passed);
}

TEST(Verdict, EveryBrokenRuleIsListedWithItsMeasuredValue)
{
    const TCheckStats stats = Stats();
    const TLimits limits = ParseLimits("*,mean,2,100\n"
                                       "100-127,max,,110\n"
                                       "*,missing,,0\n",
                                       "x");
    const TVerdict verdict = Judge(stats, limits);
    EXPECT_FALSE(verdict.Passed);
    EXPECT_EQ(verdict.Channels[0], TChannelVerdict::Fail);
    EXPECT_EQ(BrokenList(verdict.Broken[0]), "mean<2");
    ASSERT_EQ(verdict.Broken[0].size(), 1u);
    EXPECT_DOUBLE_EQ(*verdict.Broken[0][0].Measured, 0.45);
    EXPECT_EQ(verdict.Channels[50], TChannelVerdict::Pass);
    EXPECT_EQ(BrokenList(verdict.Broken[120]), "mean>100;max>110");
    // Several rules on one channel: all must hold. The open lead has no
    // mean at all, which breaks the mean rule too.
    EXPECT_EQ(BrokenList(verdict.Broken[5]), "mean=none;missing>0");
    EXPECT_FALSE(verdict.Broken[5][0].Measured);
    EXPECT_EQ(*verdict.Broken[5][1].Measured, 10.0);
}

TEST(Verdict, StreamRulesJudgeTheStream)
{
    const TCheckStats stats = Stats();
    EXPECT_EQ(Judge(stats, ParseLimits("stream,rate,19,21\nstream,blocks,10,\n", "x")).Stream, TChannelVerdict::Pass);
    const TVerdict slow = Judge(stats, ParseLimits("stream,rate,,19\nstream,gap_s,,0.01\n", "x"));
    EXPECT_EQ(slow.Stream, TChannelVerdict::Fail);
    EXPECT_EQ(BrokenList(slow.StreamBroken), "rate>19;gap_s>0.01");
    EXPECT_FALSE(slow.Passed);
}

TEST(Verdict, UncountedBlocksFailACheckWhoseChannelsAllPass)
{
    TCheckStats stats = Stats();
    stats.Stream().AddUncounted(3);
    const TVerdict verdict = Judge(stats, ParseLimits("0-4,mean,,1000\n", "x"));
    EXPECT_EQ(verdict.Channels[0], TChannelVerdict::Pass);
    EXPECT_EQ(verdict.Uncounted, 3u);
    EXPECT_FALSE(verdict.Passed);
}

struct TNothingCase {
    const char *Name;
    const char *Limits;
    int Blocks;
    const char *Missing;  // empty: something was judged
};

void PrintTo(const TNothingCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class VerdictWithNothing : public ::testing::TestWithParam<TNothingCase> {};

// A check that held no rule, or held its rules to no block, has shown
// nothing about the device: it fails, saying what was missing.
TEST_P(VerdictWithNothing, NeverPassesAndSaysWhatWasMissing)
{
    TCheckStats stats;
    const std::vector<double> values(128, 1.0);
    for (int k = 0; k < GetParam().Blocks; ++k) stats.Add(k * 0.05, values.data(), values.size(), false);
    const TVerdict verdict = Judge(stats, ParseLimits(GetParam().Limits, "x"));
    EXPECT_EQ(verdict.Missing, GetParam().Missing);
    EXPECT_EQ(verdict.Passed, std::string(GetParam().Missing).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VerdictWithNothing,
    ::testing::Values(
        TNothingCase{"RuleAndBlocks", "*,missing,,0\n", 3, ""},
        TNothingCase{"OnlyComments", "# no rule yet\n\nchannels,statistic,min,max\n", 3,
                     "nothing to judge: the limits file has no rule"},
        TNothingCase{"NoBlock", "*,missing,,0\n", 0, "nothing to judge: no block was checked"},
        TNothingCase{"NoBlockOnTheStream", "stream,uncounted,,0\n", 0, "nothing to judge: no block was checked"},
        TNothingCase{"Neither", "", 0, "nothing to judge: the limits file has no rule, and no block was checked"}),
    [](const auto &info) { return std::string(info.param.Name); });

// Counts that could not be known (a repaired recording's) break the rules
// on them as a statistic without a value does; everything else is judged.
TEST(Verdict, UnknownCountsBreakTheirRulesAndNothingElse)
{
    TCheckStats stats = Stats();
    stats.Stream().MarkShortUnknown();
    stats.Stream().MarkUncountedUnknown();
    EXPECT_FALSE(stats.Value(TStatistic::Short, 0));
    EXPECT_FALSE(stats.Value(TStatistic::Uncounted, 0));
    const TVerdict ruled = Judge(stats, ParseLimits("stream,short,,0\nstream,uncounted,,0\nstream,rate,19,21\n", "x"));
    EXPECT_EQ(BrokenList(ruled.StreamBroken), "short=none;uncounted=none");
    EXPECT_FALSE(ruled.Passed);
    const TVerdict unruled = Judge(stats, ParseLimits("stream,rate,19,21\n0-4,mean,,1000\n", "x"));
    EXPECT_EQ(unruled.Stream, TChannelVerdict::Pass);
    EXPECT_TRUE(unruled.Passed);
    // Blocks still seen to be missing fail the check, known or not.
    stats.Stream().AddUncounted(2);
    EXPECT_FALSE(Judge(stats, ParseLimits("stream,rate,19,21\n", "x")).Passed);
}

// NaN compares false with any bound: a NaN figure would pass every rule on
// it. It breaks them, as no value does. A time that is not a number is one
// way a figure (here the jitter) can come out NaN.
TEST(Verdict, AFigureThatIsNotANumberBreaksEveryRuleOnIt)
{
    TCheckStats stats;
    std::vector<double> values(128, 1.0);
    for (const double t : {0.0, 0.05, std::nan(""), 0.15}) stats.Add(t, values.data(), values.size(), false);
    ASSERT_TRUE(stats.Stream().JitterSeconds() && std::isnan(*stats.Stream().JitterSeconds()));
    const TVerdict verdict = Judge(stats, ParseLimits("stream,jitter_s,,1\nstream,jitter_s,0,\n", "x"));
    EXPECT_EQ(verdict.Stream, TChannelVerdict::Fail);
    EXPECT_EQ(BrokenList(verdict.StreamBroken), "jitter_s=none;jitter_s=none");
    EXPECT_FALSE(verdict.Passed);
}

struct TTextCase {
    const char *Name;
    TStatistic Statistic;
    std::optional<double> Value;
    const char *Text;
};

const TTextCase TextCases[] = {
    {"a tenth", TStatistic::Mean, 0.1, "0.1"},
    {"large offset small part", TStatistic::Mean, 1e9 + 0.001, "1000000000.001"},
    {"tiny", TStatistic::Std, -2.5e-300, "-2.5e-300"},
    {"round figure not a count", TStatistic::Max, 1e5, "1e+05"},
    {"infinite", TStatistic::Pp, INFINITY, "inf"},
    {"minus infinite", TStatistic::Min, -INFINITY, "-inf"},
    {"no value", TStatistic::Mean, std::nullopt, ""},
    {"count", TStatistic::Blocks, 1e5, "100000"},
    {"huge count", TStatistic::Missing, 1e20, "100000000000000000000"},
    {"stream count", TStatistic::Uncounted, 3e6, "3000000"},
    {"zero count", TStatistic::Short, 0.0, "0"},
};

class StatisticTextForm : public ::testing::TestWithParam<TTextCase> {};

// The shortest form that reads back to the same double, '.' whatever the
// locale; counts in plain digits.
TEST_P(StatisticTextForm, IsShortestAndCountsAreWhole)
{
    EXPECT_EQ(StatisticText(GetParam().Statistic, GetParam().Value), GetParam().Text);
}

INSTANTIATE_TEST_SUITE_P(Verdict, StatisticTextForm, ::testing::ValuesIn(TextCases),
                         [](const auto &Info) { return CaseName(Info.param.Name); });

// A bound on a count reads as a count.
TEST(Verdict, BrokenRulesOnCountsShowWholeBounds)
{
    TCheckStats stats = Stats();
    const TVerdict verdict = Judge(stats, ParseLimits("0,blocks,100000,\n", "x"));
    EXPECT_EQ(BrokenList(verdict.Broken[0]), "blocks<100000");
}

} // namespace

namespace {

// Blocks of independent noise on every channel at Rate blocks a second, and
// a 50 Hz hum of amplitude 3 on channel 30 where the rate can carry it.
TCheckStats Noise(double Rate, int Blocks, TCheckSettings Settings = {})
{
    TCheckStats stats(std::move(Settings));
    std::vector<double> values(ChannelCount);
    std::uint64_t state = 12345;
    const auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) * 0x1p-53 - 0.5;
    };
    for (int k = 0; k < Blocks; ++k) {
        for (double &value : values) value = next();
        values[30] += 3 * std::sin(2 * 3.141592653589793 * 50 * k / Rate);
        stats.Add(k / Rate, values.data(), values.size(), false);
    }
    return stats;
}

TEST(BuiltinRules, FailAHumWhereTheRateShowsItAndLeaveTheMainsRuleOutWhereItCannot)
{
    const TLimits builtin = BuiltinLimits();
    EXPECT_EQ(builtin.Source, BuiltinLimitsSource);
    ASSERT_EQ(builtin.Rules.size(), 6u);
    EXPECT_TRUE(builtin.Rules.back().NeedsMains);

    // The hum also lifts the channel's std far above its peers'.
    const auto broke = [](const TVerdict &Verdict, int Channel) {
        std::vector<TStatistic> statistics;
        for (const TBrokenRule &rule : Verdict.Broken[static_cast<std::size_t>(Channel)])
            statistics.push_back(rule.Rule.Statistic);
        return statistics;
    };
    const std::vector<TStatistic> both{TStatistic::StdZ, TStatistic::MainsZ}, stdOnly{TStatistic::StdZ};
    const TVerdict fast = Judge(Noise(1000, 2048), builtin);
    EXPECT_TRUE(fast.Notes.empty());
    for (int c = 0; c < ChannelCount; ++c)
        EXPECT_EQ(fast.Channels[static_cast<std::size_t>(c)], c == 30 ? TChannelVerdict::Fail : TChannelVerdict::Pass)
            << c;
    EXPECT_EQ(broke(fast, 30), both);

    // At 60 Hz mains the 50 Hz hum is not mains, where the bins are narrow
    // enough to tell them apart (1.6 Hz at 400 blocks/s; at 1,000 the 60 Hz
    // band's 3.9-Hz bins reach down to 51 Hz).
    TCheckSettings sixty;
    sixty.MainsHz = 60;
    EXPECT_EQ(broke(Judge(Noise(400, 2048, sixty), builtin), 30), stdOnly);

    // Below twice the mains frequency the rule is left out, and said to be.
    const TVerdict slow = Judge(Noise(90, 2048), builtin);
    ASSERT_EQ(slow.Notes.size(), 1u);
    EXPECT_EQ(slow.Notes[0], "line 7 (mains_z) left out: the rate, 90 blocks/s, is below twice the mains frequency, "
                             "50 Hz");
    EXPECT_EQ(broke(slow, 30), stdOnly);
    for (int c = 0; c < ChannelCount; ++c)
        if (c != 30) EXPECT_TRUE(broke(slow, c).empty()) << c;
}

} // namespace
