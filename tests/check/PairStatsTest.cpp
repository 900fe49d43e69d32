#include "check/PairStats.h"
#include "tests/support/ParamNames.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <ostream>
#include <random>
#include <vector>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr std::size_t Channels = ChannelCount;

using TBlock = std::array<double, Channels>;
using TBlocks = std::vector<TBlock>;

// Not a multiple of any batch: the last blocks are still waiting when read.
constexpr std::size_t BlockCount = 450;

// The plain two-pass formulas in long double, each pair over the blocks
// where both of its numbers are finite: what the running sums must agree
// with. Changes are taken in long double, where no difference overflows.
struct TReference {
    std::vector<std::optional<long double>> Correlation, Bridge;  // [a * Channels + b]
};

// The means about the first numbers (a difference of two doubles is exact
// in long double), then the sums of deviations with the correction for the
// means' rounding.
struct TPairSums {
    long double N = 0, Sxx = 0, Syy = 0, Sxy = 0;
};

std::optional<TPairSums> TwoPassOf(const std::vector<long double> &X, const std::vector<long double> &Y)
{
    const std::size_t n = X.size();
    if (n < 2) return std::nullopt;
    TPairSums s{static_cast<long double>(n)};
    long double mx = 0, my = 0;
    for (std::size_t i = 0; i < n; ++i) mx += X[i] - X[0], my += Y[i] - Y[0];
    mx = X[0] + mx / s.N;
    my = Y[0] + my / s.N;
    long double dx = 0, dy = 0;
    for (std::size_t i = 0; i < n; ++i) {
        s.Sxx += (X[i] - mx) * (X[i] - mx);
        s.Syy += (Y[i] - my) * (Y[i] - my);
        s.Sxy += (X[i] - mx) * (Y[i] - my);
        dx += X[i] - mx;
        dy += Y[i] - my;
    }
    s.Sxx -= dx * dx / s.N;
    s.Syy -= dy * dy / s.N;
    s.Sxy -= dx * dy / s.N;
    return s;
}

std::optional<long double> PearsonOf(const std::vector<long double> &X, const std::vector<long double> &Y)
{
    const auto s = TwoPassOf(X, Y);
    if (!s || s->Sxx <= 0 || s->Syy <= 0) return std::nullopt;
    return s->Sxy / std::sqrt(s->Sxx) / std::sqrt(s->Syy);
}

// var(X - Y) / (var X + var Y).
std::optional<long double> BridgeOf(const std::vector<long double> &X, const std::vector<long double> &Y)
{
    const auto s = TwoPassOf(X, Y);
    if (!s || s->Sxx + s->Syy <= 0) return std::nullopt;
    return (s->Sxx + s->Syy - 2 * s->Sxy) / (s->Sxx + s->Syy);
}

TReference TwoPass(const TBlocks &Blocks)
{
    const std::size_t n = Blocks.size();
    // Per channel and block: the value and the change, NaN where none.
    std::vector<std::vector<long double>> values(Channels, std::vector<long double>(n)), changes = values;
    for (std::size_t c = 0; c < Channels; ++c)
        for (std::size_t t = 0; t < n; ++t) {
            const double v = Blocks[t][c];
            values[c][t] = std::isfinite(v) ? v : NaN;
            const bool changed = t > 0 && std::isfinite(v) && std::isfinite(Blocks[t - 1][c]);
            changes[c][t] = changed ? static_cast<long double>(v) - static_cast<long double>(Blocks[t - 1][c]) : NaN;
        }
    TReference ref;
    ref.Correlation.resize(Channels * Channels);
    ref.Bridge.resize(Channels * Channels);
    std::vector<long double> x, y;
    const auto complete = [&](const std::vector<long double> &A, const std::vector<long double> &B) {
        x.clear();
        y.clear();
        for (std::size_t t = 0; t < n; ++t)
            if (!std::isnan(A[t]) && !std::isnan(B[t])) x.push_back(A[t]), y.push_back(B[t]);
    };
    for (std::size_t a = 0; a < Channels; ++a)
        for (std::size_t b = a + 1; b < Channels; ++b) {
            complete(values[a], values[b]);
            ref.Correlation[a * Channels + b] = PearsonOf(x, y);
            complete(changes[a], changes[b]);
            ref.Bridge[a * Channels + b] = BridgeOf(x, y);
        }
    return ref;
}

// Awkward data sets, each of BlockCount blocks of every channel.
struct TDataSet {
    const char *Name;
    // Channel c's value in block t, given a source of normal noise and the
    // block's common component (shared by the channels that take it in).
    std::function<double(std::size_t C, std::size_t T, double Noise, double Common)> Value;
};

TBlocks Generate(const TDataSet &Set, unsigned Seed = 7)
{
    std::mt19937_64 random(Seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    TBlocks blocks(BlockCount);
    for (std::size_t t = 0; t < BlockCount; ++t) {
        const double common = normal(random);
        for (std::size_t c = 0; c < Channels; ++c) blocks[t][c] = Set.Value(c, t, normal(random), common);
    }
    return blocks;
}

// Noise with a share of the common component that differs per channel: r
// from about 0 to near 1, of either sign.
double Mixed(std::size_t C, double Noise, double Common)
{
    const double share = static_cast<double>(static_cast<int>(C % 9) - 4) / 4;
    return share * Common + Noise;
}

double Hum(std::size_t T) { return std::sin(2 * std::numbers::pi * 50 * static_cast<double>(T) / 1000); }

const TDataSet DataSets[] = {
    {"noise around offsets from 1e-3 to 1e6",
     [](std::size_t C, std::size_t, double Noise, double Common) {
         const double offset = std::pow(10.0, static_cast<double>(C % 10) - 3);
         return offset * (1 + 1e-3 * Mixed(C, Noise, Common));
     }},
    {"huge offsets, small noise",
     [](std::size_t C, std::size_t, double Noise, double Common) {
         const double offset = (C % 2 ? -1e12 : 1e12) * (1 + static_cast<double>(C) / 128);
         return offset + 1e-3 * Mixed(C, Noise, Common);
     }},
    {"tiny values, subnormal ones among them",
     [](std::size_t C, std::size_t, double Noise, double Common) {
         return (C % 4 == 0 ? 1e-310 : 1e-300) * Mixed(C, Noise, Common);
     }},
    {"near the largest double",
     [](std::size_t C, std::size_t T, double Noise, double Common) {
         // Changes up to 3e308, beyond a double; some channels flip sign
         // every block.
         const double sign = C % 3 == 0 && T % 2 ? -1 : 1;
         return sign * 1e308 * (1 + 0.2 * std::clamp(Mixed(C, Noise, Common) / 2, -2.0, 2.0));
     }},
    {"constants, gaps and infinities",
     [](std::size_t C, std::size_t T, double Noise, double Common) {
         switch (C % 8) {
         case 0: return C == 0 ? 0.0 : -3.7 * static_cast<double>(C);  // constant
         case 1: return T % 10 == 3 ? NaN : Mixed(C, Noise, Common);
         case 2: return T % 17 == 5 ? (T % 2 ? Inf : -Inf) : 1e6 + Mixed(C, Noise, Common);
         case 3: return NaN;                                     // never covered
         case 4: return T == 100 ? 2.5 : NaN;                    // one value
         case 5: return T % 2 ? NaN : Mixed(C, Noise, Common);  // values, never a change
         case 6: return T % 3 == 0 ? 1e12 : Mixed(C, Noise, Common);
         default: return T < 200 ? 7.0 : Mixed(C, Noise, Common);  // constant, then not
         }
     }},
    {"bridged pair and hum",
     [](std::size_t C, std::size_t T, double Noise, double Common) {
         if (C == 11 || C == 12) return 5 + Common;  // one signal on two channels
         if (C == 20) return 230 * Hum(T) + 1e-3 * Noise;
         if (C == 21) return 1e-2 * Hum(T) + Noise;
         return Mixed(C, Noise, Common);
     }},
    {"magnitudes growing through the run",
     [](std::size_t C, std::size_t T, double Noise, double Common) {
         const double t = static_cast<double>(T) / BlockCount;
         switch (C % 4) {
         case 0: return std::pow(10.0, -300 + 600 * t) * (1 + 0.1 * Mixed(C, Noise, Common));
         case 1: return std::pow(2.0, static_cast<double>(T / 7)) + Mixed(C, Noise, Common);
         case 2: return T == 222 ? 1e300 : Mixed(C, Noise, Common);  // one spike
         default: return static_cast<double>(C) * 1e6 * (T > 300) + Mixed(C, Noise, Common);
         }
     }},
    {"everything at once",
     [](std::size_t C, std::size_t T, double Noise, double Common) {
         // Gaps that differ per channel, so every pair has its own blocks.
         if (C % 5 == 0 && (T * 7 + C) % 23 == 0) return NaN;
         if (C % 7 == 0 && (T + C) % 31 == 0) return C % 2 ? Inf : -Inf;
         const double v = Mixed(C, Noise, Common);
         switch (C % 6) {
         case 0: return 1e12 + 1e-3 * v;
         case 1: return 1e-300 * v;
         case 2: return 1e308 * (1 + 0.1 * std::clamp(v, -3.0, 3.0));
         case 3: return C == 3 ? 42.0 : v;
         case 4: return 100 * Hum(T) + v;
         default: return v;
         }
     }},
};

void PrintTo(const TDataSet &Set, std::ostream *Out) { *Out << Set.Name; }

class PairStatsAgainstTwoPass : public ::testing::TestWithParam<TDataSet> {};

TEST_P(PairStatsAgainstTwoPass, EveryPairAgreesWithThePlainFormula)
{
    const TBlocks blocks = Generate(GetParam());
    TPairStats stats;
    for (const TBlock &block : blocks) stats.Add(block.data());
    const TReference ref = TwoPass(blocks);
    int mismatches = 0;
    for (int a = 0; a < ChannelCount; ++a)
        for (int b = a + 1; b < ChannelCount; ++b) {
            const auto i = static_cast<std::size_t>(a) * Channels + static_cast<std::size_t>(b);
            const auto check = [&](const char *What, std::optional<double> Got, std::optional<long double> Want) {
                const bool agree = Got.has_value() == Want.has_value() &&
                                   (!Got || std::fabs(static_cast<long double>(*Got) - *Want) <= 1e-9L);
                if (!agree && ++mismatches <= 10)
                    ADD_FAILURE() << What << " of " << a << " and " << b << ": "
                                  << (Got ? std::to_string(*Got) : "none") << ", two-pass "
                                  << (Want ? std::to_string(static_cast<double>(*Want)) : "none") << ", off by "
                                  << (Got && Want ? static_cast<double>(*Got - *Want) : NaN);
            };
            check("correlation", stats.Correlation(a, b), ref.Correlation[i]);
            check("bridge", stats.Bridge(a, b), ref.Bridge[i]);
            // Symmetric.
            EXPECT_EQ(stats.Correlation(b, a), stats.Correlation(a, b));
            EXPECT_EQ(stats.Bridge(b, a), stats.Bridge(a, b));
        }
    EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(Data, PairStatsAgainstTwoPass, ::testing::ValuesIn(DataSets),
                         [](const auto &Info) { return CaseName(Info.param.Name); });

TPairStats Fed(const TBlocks &Blocks, int BatchBlocks = TPairStats::DefaultBatchBlocks)
{
    TPairStats stats(BatchBlocks);
    for (const TBlock &block : Blocks) stats.Add(block.data());
    return stats;
}

// Blocks folded a batch at a time, one at a time, or split around a block
// with a missing value: the same numbers to rounding.
TEST(PairStats, ResultDoesNotDependOnHowBlocksWereFolded)
{
    const TBlocks blocks = Generate(DataSets[7], 11);
    TBlocks gapped = blocks;
    constexpr int gap = 9;
    gapped[300][gap] = NaN;
    const TPairStats batched = Fed(blocks), single = Fed(blocks, 1), longBatches = Fed(blocks, 128),
                     split = Fed(gapped);
    const auto close = [](std::optional<double> A, std::optional<double> B) {
        return A.has_value() == B.has_value() && (!A || std::fabs(*A - *B) <= 1e-12);
    };
    for (int a = 0; a < ChannelCount; ++a)
        for (int b = a + 1; b < ChannelCount; ++b) {
            const auto r = batched.Correlation(a, b);
            const auto bridge = batched.Bridge(a, b);
            EXPECT_PRED2(close, r, single.Correlation(a, b)) << a << ", " << b;
            EXPECT_PRED2(close, bridge, single.Bridge(a, b)) << a << ", " << b;
            EXPECT_PRED2(close, r, longBatches.Correlation(a, b)) << a << ", " << b;
            EXPECT_PRED2(close, bridge, longBatches.Bridge(a, b)) << a << ", " << b;
            if (a == gap || b == gap) continue;
            EXPECT_PRED2(close, r, split.Correlation(a, b)) << a << ", " << b;
            EXPECT_PRED2(close, bridge, split.Bridge(a, b)) << a << ", " << b;
        }
}

// Channels made to be each other's closest: one signal on three channels, a
// signal and its negative, a constant, a channel never covered; the rest
// independent noise.
TEST(PairStats, SummaryNamesEachChannelsClosestPartner)
{
    std::mt19937_64 random(3);
    std::normal_distribution<double> normal(0.0, 1.0);
    TBlocks blocks(BlockCount);
    for (TBlock &block : blocks) {
        for (double &v : block) v = normal(random);
        const double shared = normal(random), other = normal(random);
        block[40] = block[41] = block[42] = shared;
        block[60] = 1e3 + other;
        block[61] = -other;
        block[100] = NaN;
        block[101] = 2.5;
    }
    const TPairStats stats = Fed(blocks);
    const TPairSummary summary = stats.Summary();

    // One signal: each of the three names another of them.
    for (const int c : {40, 41, 42}) {
        const int with = summary.CorrWith(c).value_or(-1);
        EXPECT_TRUE(with != c && with >= 40 && with <= 42) << c << " with " << with;
        EXPECT_NEAR(summary.CorrMax(c).value_or(0), 1.0, 1e-12) << c;
        EXPECT_NEAR(summary.BridgeMin(c).value_or(1), 0.0, 1e-12) << c;
        EXPECT_EQ(summary.BridgeWith(c), summary.CorrWith(c)) << c;
    }
    // Opposite signals: |r| is 1, but their changes are anything but shared.
    EXPECT_EQ(summary.CorrWith(60), 61);
    EXPECT_NEAR(*summary.CorrMax(60), 1.0, 1e-12);
    EXPECT_NEAR(*stats.Bridge(60, 61), 2.0, 1e-12);
    EXPECT_NE(summary.BridgeWith(60), 61);
    // Nothing to say of a channel never covered; a constant correlates with
    // nothing, and bridges every channel alike (their changes share
    // nothing): of equal partners, the lowest channel.
    EXPECT_EQ(summary.CorrMax(100), std::nullopt);
    EXPECT_EQ(summary.CorrWith(100), std::nullopt);
    EXPECT_EQ(summary.BridgeMin(100), std::nullopt);
    EXPECT_EQ(summary.BridgeWith(100), std::nullopt);
    EXPECT_EQ(summary.CorrMax(101), std::nullopt);
    EXPECT_EQ(summary.BridgeMin(101), 1.0);
    EXPECT_EQ(summary.BridgeWith(101), 0);
    // No channel outside the range, and no pair of a channel with itself.
    EXPECT_EQ(summary.CorrMax(ChannelCount), std::nullopt);
    EXPECT_EQ(stats.Correlation(-1, 3), std::nullopt);
    EXPECT_EQ(stats.Bridge(5, 5), std::nullopt);

    // Every channel's peak is its best pair as read one pair at a time.
    for (int c = 0; c < ChannelCount; ++c) {
        std::optional<double> most, least;
        for (int other = 0; other < ChannelCount; ++other) {
            if (const auto r = stats.Correlation(c, other)) most = std::max(most.value_or(0), std::fabs(*r));
            if (const auto b = stats.Bridge(c, other)) least = std::min(least.value_or(Inf), *b);
        }
        ASSERT_EQ(summary.CorrMax(c).has_value(), most.has_value()) << c;
        ASSERT_EQ(summary.BridgeMin(c).has_value(), least.has_value()) << c;
        if (most) {
            EXPECT_NEAR(*summary.CorrMax(c), *most, 1e-12) << c;
            EXPECT_NEAR(std::fabs(*stats.Correlation(c, *summary.CorrWith(c))), *most, 1e-12) << c;
        }
        if (least) {
            EXPECT_NEAR(*summary.BridgeMin(c), *least, 1e-12) << c;
            EXPECT_NEAR(*stats.Bridge(c, *summary.BridgeWith(c)), *least, 1e-12) << c;
        }
    }
}

} // namespace
