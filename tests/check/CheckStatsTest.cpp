/*
 * Checks running statistics, which see each value once, against a two-pass reference in long
 * double and against figures worked out by hand. Blocks go in through Add with their time, and the
 * figures come out as optionals that are empty when there is too little data. Channel statistics
 * are tested first, then those of the stream's timing, then TCheckStats, which spreads a block
 * over its channels. The last tests hold the statistics' names to the tables in docs/check.md and
 * to the lookup by name.
 */
#include "check/Statistics.h"
#include "tests/support/ParamNames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// The plain two-pass formulas in long double, over the finite values only:
// what the running statistics must agree with.
struct TReference {
    // NaN and infinite values are counted apart and do not enter Count or the figures below.
    std::uint64_t Missing = 0, Infinite = 0, Count = 0;
    long double Mean = 0, Std = 0, Min = 0, Max = 0;
};

TReference TwoPass(const std::vector<double> &Values)
{
    TReference r;
    long double sum = 0;
    for (const double v : Values) {
        if (std::isnan(v)) ++r.Missing;
        else if (std::isinf(v)) ++r.Infinite;
        else {
            // The first finite value seeds both bounds; against the initial 0 the minimum of
            // all-positive data would stay 0.
            if (r.Count == 0 || v < r.Min) r.Min = v;
            if (r.Count == 0 || v > r.Max) r.Max = v;
            ++r.Count;
            sum += v;
        }
    }
    // Without a finite value the mean would be 0 / 0.
    if (r.Count == 0) return r;
    r.Mean = sum / static_cast<long double>(r.Count);
    // The second pass with its correction for the first's rounding.
    long double squares = 0, deviations = 0;
    for (const double v : Values)
        if (std::isfinite(v)) {
            squares += (v - r.Mean) * (v - r.Mean);
            deviations += v - r.Mean;
        }
    const auto n = static_cast<long double>(r.Count);
    // With an exact mean the deviations would add up to 0. What they do add up to comes from
    // rounding, and deviations² / n takes its effect out of the squares. Division by n - 1 gives
    // the sample deviation, which needs two values.
    if (r.Count > 1) r.Std = std::sqrt((squares - deviations * deviations / n) / (n - 1));
    return r;
}

struct TDataCase {
    const char *Name;
    // A function, so that the parameter stays small and the data, up to 200000 values, is made
    // when the test asks for it.
    std::function<std::vector<double>()> Values;
};

std::vector<double> Noisy(std::size_t Count, double Offset, double Noise, unsigned Seed)
{
    // A fixed seed repeats the data from run to run. The standard leaves the algorithm of
    // normal_distribution to the library, so the expected figures are computed from the data and
    // not written down.
    std::mt19937_64 random(Seed);
    std::normal_distribution<double> normal(0.0, Noise);
    std::vector<double> values(Count);
    for (double &v : values) v = Offset + normal(random);
    return values;
}

// The offsets defeat the textbook formula that subtracts squared sums. At 1e9 the squares are near
// 1e18, where neighbouring doubles are 128 apart, so a variance of 1e-6 would vanish.
const TDataCase DataCases[] = {
    {"huge offset small noise", [] { return Noisy(200000, 1e9, 1e-3, 1); }},
    {"negative huge offset", [] { return Noisy(50000, -3e12, 0.5, 2); }},
    {"tiny values", [] { return Noisy(10000, 1e-300, 1e-301, 3); }},
    {"constant channel", [] { return std::vector<double>(100000, 123.456); }},
    {"single block", [] { return std::vector<double>{42.5}; }},
    {"two blocks", [] { return std::vector<double>{-1.0, 3.0}; }},
    {"nan only", [] { return std::vector<double>(1000, NaN); }},
    {"nan and infinities among values",
     [] {
         auto values = Noisy(5000, 100, 2, 4);
         for (std::size_t i = 0; i < values.size(); i += 7) values[i] = NaN;
         // Runs after the NaNs and overwrites those it meets, such as index 14. Odd indices become
         // plus infinity and even ones minus infinity.
         for (std::size_t i = 3; i < values.size(); i += 11) values[i] = i % 2 ? Inf : -Inf;
         return values;
     }},
    {"offset step halfway",
     [] {
         auto values = Noisy(20000, 0, 1, 5);
         // The mean has to travel far after it had settled, and the step then dominates the
         // deviation.
         for (std::size_t i = values.size() / 2; i < values.size(); ++i) values[i] += 1e8;
         return values;
     }},
    {"slow drift",
     [] {
         auto values = Noisy(100000, 5e6, 1e-2, 6);
         // The drift adds up to about 10 over the run, a thousand times the noise of 0.01.
         for (std::size_t i = 0; i < values.size(); ++i) values[i] += 1e-4 * static_cast<double>(i);
         return values;
     }},
};

class ChannelStatsAgainstTwoPass : public ::testing::TestWithParam<TDataCase> {};

TEST_P(ChannelStatsAgainstTwoPass, AgreesWithThePlainFormula)
{
    const std::vector<double> values = GetParam().Values();
    TChannelStats stats;
    for (std::size_t i = 0; i < values.size(); ++i) stats.Add(static_cast<double>(i) * 0.05, values[i]);
    const TReference expected = TwoPass(values);

    EXPECT_EQ(stats.Blocks(), values.size());
    EXPECT_EQ(stats.Missing(), expected.Missing);
    EXPECT_EQ(stats.Infinite(), expected.Infinite);
    EXPECT_EQ(stats.Values(), expected.Count);
    if (expected.Count == 0) {
        // Tests whether the optionals hold a value, not what it is: with no finite value each of
        // them must be empty.
        EXPECT_FALSE(stats.Mean() || stats.Std() || stats.Min() || stats.Max() || stats.Pp() || stats.StuckSeconds());
        return;
    }
    ASSERT_TRUE(stats.Mean());
    EXPECT_NEAR(*stats.Mean(), static_cast<double>(expected.Mean),
                1e-14 * std::fabs(static_cast<double>(expected.Mean)) + 1e-300);
    // Compared exactly, because the extremes are input values and pass through long double
    // unchanged.
    EXPECT_EQ(*stats.Min(), static_cast<double>(expected.Min));
    EXPECT_EQ(*stats.Max(), static_cast<double>(expected.Max));
    EXPECT_EQ(*stats.Pp(), static_cast<double>(expected.Max) - static_cast<double>(expected.Min));
    // One value has a mean and a range but no sample deviation.
    if (expected.Count < 2) {
        EXPECT_FALSE(stats.Std());
        return;
    }
    ASSERT_TRUE(stats.Std());
    // Six significant digits or better, whatever the offset.
    EXPECT_NEAR(*stats.Std(), static_cast<double>(expected.Std), 1e-6 * static_cast<double>(expected.Std));
}

INSTANTIATE_TEST_SUITE_P(Data, ChannelStatsAgainstTwoPass, ::testing::ValuesIn(DataCases),
                         [](const auto &Info) { return CaseName(Info.param.Name); });

TEST(ChannelStats, ConstantChannelHasExactlyZeroNoise)
{
    TChannelStats stats;
    // 1e9 + 0.125 has an exact double, so the mean has no rounding to excuse. A thousand blocks
    // span 999 intervals of 0.05 s.
    for (int i = 0; i < 1000; ++i) stats.Add(i * 0.05, 1e9 + 0.125);
    EXPECT_EQ(*stats.Mean(), 1e9 + 0.125);
    EXPECT_EQ(*stats.Std(), 0.0);
    EXPECT_EQ(*stats.Pp(), 0.0);
    EXPECT_DOUBLE_EQ(*stats.StuckSeconds(), 999 * 0.05);
}

TEST(ChannelStats, StandardDeviationIsTheSampleOne)
{
    TChannelStats stats;
    // The mean is 5 and the squared deviations add up to 32; eight values leave 7 as the divisor.
    for (const double v : {2.0, 4.0, 4.0, 4.0, 5.0, 5.0, 7.0, 9.0}) stats.Add(0, v);
    // numpy.std(ddof=1) of these: sqrt(32 / 7).
    EXPECT_DOUBLE_EQ(*stats.Std(), std::sqrt(32.0 / 7.0));
}

// The longest run of equal values, from its first block's time to its
// last's; a missing or infinite value ends it.
TEST(ChannelStats, StuckRunIsTheLongestOfEqualFiniteValues)
{
    // The runs last 1.0 s (blocks 0 to 2), 0.5 s (3 and 4) and 1.5 s (6 to 9). If the NaN were
    // merely skipped, the 2s from block 3 to block 9 would make 3.0 s.
    const double values[] = {1, 1, 1, 2, 2, NaN, 2, 2, 2, 2, Inf, 2, 3};
    TChannelStats stats;
    for (int i = 0; i < 13; ++i) stats.Add(i * 0.5, values[i]);
    EXPECT_EQ(*stats.StuckSeconds(), 1.5);  // blocks 6 to 9
}

TEST(ChannelStats, NoRunLongerThanOneBlockIsZeroSeconds)
{
    TChannelStats stats;
    for (int i = 0; i < 10; ++i) stats.Add(i, i);
    EXPECT_EQ(*stats.StuckSeconds(), 0.0);
}

TEST(StreamStats, RateGapAndSpreadOfTheIntervals)
{
    TStreamStats stream;
    const double times[] = {0.0, 0.1, 0.2, 0.5, 0.6};
    for (const double t : times) stream.Add(t, t == 0.2);
    EXPECT_EQ(stream.Blocks(), 5u);
    EXPECT_EQ(stream.ShortBlocks(), 1u);
    // Four intervals over 0.6 s, not five blocks over it.
    EXPECT_DOUBLE_EQ(*stream.Rate(), 4 / 0.6);
    EXPECT_DOUBLE_EQ(*stream.GapSeconds(), 0.3);
    // Intervals 0.1, 0.1, 0.3, 0.1: mean 0.15, sample variance 0.03 / 3.
    EXPECT_NEAR(*stream.JitterSeconds(), 0.1, 1e-15);
}

TEST(StreamStats, TooFewBlocksLeaveTheFiguresWithoutValue)
{
    TStreamStats stream;
    EXPECT_FALSE(stream.Rate() || stream.GapSeconds() || stream.JitterSeconds() || stream.FirstSeconds());
    stream.Add(1.0, false);
    EXPECT_FALSE(stream.Rate() || stream.GapSeconds() || stream.JitterSeconds());
    // Two blocks make one interval, 0.5 s and so 2 blocks per second. A spread needs two intervals
    // and stays empty.
    stream.Add(1.5, false);
    EXPECT_DOUBLE_EQ(*stream.Rate(), 2.0);
    EXPECT_FALSE(stream.JitterSeconds());
}

// A short block leaves the channels it did not cover missing, as a
// recording of it holds them.
TEST(CheckStats, ChannelsAShortBlockDidNotCoverAreMissing)
{
    TCheckStats stats;
    std::vector<double> values(128, 1.0);
    stats.Add(0.0, values.data(), 128, false);
    stats.Add(0.1, values.data(), 100, true);
    stats.Add(0.2, values.data(), 0, true);
    // The second block reaches channels 0 to 99, so channel 99 misses only the empty block while
    // channel 100 misses two. Channel 127 still counts all three blocks.
    EXPECT_EQ(stats.Channel(99).Missing(), 1u);
    EXPECT_EQ(stats.Channel(100).Missing(), 2u);
    EXPECT_EQ(stats.Channel(127).Blocks(), 3u);
    EXPECT_EQ(stats.Stream().ShortBlocks(), 2u);
    EXPECT_EQ(*stats.Value(TStatistic::Missing, 127), 2.0);
    EXPECT_EQ(*stats.Value(TStatistic::StreamBlocks, 0), 3.0);
}

// docs/check.md lists the statistics of a channel and of the stream in a
// table each, whose first column names them: the same names, in the same
// order, as the statistics' table.
std::vector<std::string> DocumentedNames(const std::string &Document, const std::string &Heading)
{
    std::vector<std::string> names;
    // The heading must occur in the document: otherwise find gives npos and substr throws. The
    // caller asserts this first.
    std::istringstream in(Document.substr(Document.find(Heading)));
    std::string line;
    std::getline(in, line);
    bool inTable = false;
    while (std::getline(in, line)) {
        if (line.starts_with("|")) {
            inTable = true;
            // The text between the row's first two bars.
            const std::string first = line.substr(1, line.find('|', 1) - 1);
            // A cell may name several statistics, each between backticks. A row with none in its
            // first cell, such as the rule under the header, adds nothing.
            for (std::size_t open = first.find('`'); open != std::string::npos; open = first.find('`', open)) {
                const std::size_t close = first.find('`', open + 1);
                names.push_back(first.substr(open + 1, close - open - 1));
                // Steps past the closing backtick, which would otherwise be taken for the next
                // opening one.
                open = close + 1;
            }
        } else if (inTable) {
            // Text between the heading and the table is passed over; the first line after the
            // table ends the reading, so later tables are left out.
            break;
        }
    }
    return names;
}

TEST(Statistics, TheDocumentsTablesNameExactlyTheseStatistics)
{
    std::ifstream file(ZAV_SOURCE_DIR "/docs/check.md", std::ios::binary);
    ASSERT_TRUE(file) << ZAV_SOURCE_DIR "/docs/check.md";
    const std::string document((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (const auto &[columns, heading] : {std::pair{TColumns::Own, "### Per channel"},
                                           std::pair{TColumns::Extended, "### Against the other channels"},
                                           std::pair{TColumns::Stream, "### The stream"}}) {
        std::vector<std::string> expected;
        // Walked in table order, so the comparison below checks the order of the names too.
        for (const TStatisticRow &row : Statistics)
            if (InColumns(row, columns)) expected.emplace_back(row.Name);
        ASSERT_NE(document.find(heading), std::string::npos) << heading;
        EXPECT_EQ(DocumentedNames(document, heading), expected) << heading;
    }
}

TEST(Statistics, EveryNameReadsBackToItsStatistic)
{
    for (std::size_t i = 0; i < StatisticCount; ++i) {
        const auto statistic = static_cast<TStatistic>(i);
        EXPECT_EQ(StatisticNamed(StatisticName(statistic), IsStreamStatistic(statistic)), statistic)
            << StatisticName(statistic);
    }
    // The flag chooses which names are searched: "rate" belongs to the stream and "std" to a
    // channel, so neither is found on the other side.
    EXPECT_FALSE(StatisticNamed("rate", false));
    EXPECT_FALSE(StatisticNamed("std", true));
}

} // namespace
