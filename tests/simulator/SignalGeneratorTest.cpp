/*
 * Pins down how channel values are computed from a configuration, a block index and a time, and
 * how a block becomes bytes. The signal tests start from DefaultConfig or the noise-free
 * QuietConfig, change a few settings and call ComputeBlock through Block. Index and time go in
 * separately, so one can stand still while the other moves. The fault tests compare a changed
 * configuration with an unchanged one at the same index and time, which relies on equal inputs
 * giving equal bits.
 */
#include "simulator/SignalGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

using namespace ZavSim;

namespace {

TBlockValues Block(const TSimConfig &Config, std::uint64_t Index, double Time, bool DetectBreaks = false)
{
    TBlockValues values{};
    ComputeBlock(Config, DetectBreaks, Index, Time, values);
    return values;
}

// Compares raw bytes, because == would call two identical NaNs different and would treat +0 and -0
// as the same.
bool SameBits(const TBlockValues &A, const TBlockValues &B)
{
    return std::memcmp(A.data(), B.data(), sizeof(A)) == 0;
}

// Gives each channel offset 10, amplitude 2, period 4, phase 0 and no noise, so values can be
// predicted by hand: they swing between 8 and 12.
TSimConfig QuietConfig()
{
    TSimConfig config = DefaultConfig();
    for (TChannelSignal &s : config.Signals)
        s = {10.0, 2.0, 4.0, 0.0, 0.0};
    return config;
}

} // namespace

TEST(SimulatorSignal, SlowPartFollowsOffsetAmplitudePeriodAndPhase)
{
    TSimConfig config = QuietConfig();
    config.Signals[1].Phase = 90;
    config.Signals[2].Amplitude = -2;
    // These are 10 + 2 * sin(2 * pi * t / 4) for t = 0 to 4. A phase of 90 degrees is a quarter
    // period, so channel 1 runs one step ahead and starts at 12. The negative amplitude mirrors
    // channel 2 about 10: where channel 0 reads 12, it reads 20 - 12 = 8.
    const double expected0[] = {10, 12, 10, 8, 10};
    for (int t = 0; t <= 4; ++t) {
        const TBlockValues v = Block(config, t, t);
        EXPECT_NEAR(v[0], expected0[t], 1e-9) << t;
        EXPECT_NEAR(v[1], expected0[(t + 1) % 4], 1e-9) << t;
        EXPECT_NEAR(v[2], 20 - expected0[t], 1e-9) << t;
    }
    // Far into a run the cycle still comes out right.
    EXPECT_NEAR(Block(config, 0, 4e6 + 1)[0], 12.0, 1e-6);
}

TEST(SimulatorSignal, NoiseStaysWithinItsBoundButVaries)
{
    TSimConfig config = QuietConfig();
    config.Signals[0] = {100.0, 0.0, 4.0, 0.0, 1.0};
    double low = 1e9, high = -1e9, sum = 0;
    const int blocks = 2000;
    for (int n = 0; n < blocks; ++n) {
        const double v = Block(config, n, n * 0.05)[0];
        low = std::min(low, v);
        high = std::max(high, v);
        sum += v;
    }
    // The first two limits are the noise bound of 1 around the offset 100. The next two need a
    // swing of more than half that bound to each side, which very weak noise would miss.
    EXPECT_GT(low, 99.0);
    EXPECT_LT(high, 101.0);
    EXPECT_LT(low, 99.5);
    EXPECT_GT(high, 100.5);
    EXPECT_NEAR(sum / blocks, 100.0, 0.05);
}

TEST(SimulatorSignal, SameSettingsGiveTheSameBitsAndTheSeedChangesThem)
{
    const TSimConfig config = DefaultConfig();
    EXPECT_TRUE(SameBits(Block(config, 7, 0.35), Block(config, 7, 0.35)));
    // Only the index differs here, so the values must depend on it and not just on the time.
    EXPECT_FALSE(SameBits(Block(config, 7, 0.35), Block(config, 8, 0.35)));
    TSimConfig reseeded = config;
    reseeded.Seed = config.Seed + 1;
    EXPECT_FALSE(SameBits(Block(config, 7, 0.35), Block(reseeded, 7, 0.35)));
}

// What the operator sees: at 20 blocks per second, the latest value and the
// two running averages of a channel should read differently at one decimal.
TEST(SimulatorSignal, DefaultChannelsShowLatestAndAveragesApart)
{
    const TSimConfig config = DefaultConfig();
    const double rate = 20;
    TBlockValues latest{}, avg16{}, avg256{};
    // Runs 60 seconds of blocks. By the end the first value weighs only about (255/256)^1200, or
    // 0.9 percent, in the slower average.
    for (int n = 0; n < 60 * 20; ++n) {
        latest = Block(config, n, n / rate);
        for (int i = 0; i < SimChannelCount; ++i) {
            ASSERT_TRUE(std::isfinite(latest[i]));
            avg16[i] = n == 0 ? latest[i] : (avg16[i] * 15 + latest[i]) / 16;
            avg256[i] = n == 0 ? latest[i] : (avg256[i] * 255 + latest[i]) / 256;
        }
    }
    // A channel counts only if both gaps reach 0.1, one step of the single decimal. Three quarters
    // must pass, 96 of 128, since a channel may be crossing its averages at the last block.
    int apart = 0;
    for (int i = 0; i < SimChannelCount; ++i)
        if (std::abs(latest[i] - avg16[i]) >= 0.1 && std::abs(avg16[i] - avg256[i]) >= 0.1)
            ++apart;
    EXPECT_GE(apart, SimChannelCount * 3 / 4);

    std::vector<double> first(latest.begin(), latest.end());
    std::sort(first.begin(), first.end());
    EXPECT_EQ(std::adjacent_find(first.begin(), first.end()), first.end()) << "two channels alike";
}

TEST(SimulatorSignal, HumAddsItsSineAndAShortCopiesTheFirstChannel)
{
    const TSimConfig plain = DefaultConfig();
    TSimConfig faulty = plain;
    faulty.Hums[30] = {3.0, 50.0};
    faulty.ShortedTo[21] = 20;
    faulty.OpenLeads.set(7);
    faulty.ShortedTo[8] = 7;  // shorted to an open lead: reads as it does
    for (int n = 0; n < 100; ++n) {
        // A 50 Hz cycle lasts 0.02 s, so each step moves 0.065 of a cycle and the samples meet the
        // hum at many different phases.
        const double t = n * 0.0013;
        const TBlockValues a = Block(plain, n, t, true);
        const TBlockValues b = Block(faulty, n, t, true);
        EXPECT_NEAR(b[30] - a[30], 3.0 * std::sin(2 * std::numbers::pi * 50.0 * t), 1e-9) << n;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(b[21]), std::bit_cast<std::uint64_t>(a[20]));
        EXPECT_EQ(b[20], a[20]);
        EXPECT_TRUE(std::isnan(b[8]));
        for (int i : {0, 22, 29, 31, 127}) EXPECT_EQ(b[i], a[i]) << i;
    }
}

TEST(SimulatorSignal, OpenLeadIsNaNWithDetectionAndFloatsWithout)
{
    TSimConfig config = DefaultConfig();
    config.OpenLeads.set(5);
    const TSimConfig closed = DefaultConfig();
    double low = 0, high = 0;
    for (int n = 0; n < 200; ++n) {
        const TBlockValues detected = Block(config, n, n * 0.05, true);
        const TBlockValues floating = Block(config, n, n * 0.05, false);
        EXPECT_TRUE(std::isnan(detected[5]));
        ASSERT_TRUE(std::isfinite(floating[5]));
        EXPECT_LE(std::abs(floating[5]), FloatingInputSpan);
        low = std::min(low, floating[5]);
        high = std::max(high, floating[5]);
        // Closed leads are not affected by detection or by another open lead.
        const TBlockValues reference = Block(closed, n, n * 0.05, false);
        for (int i = 0; i < SimChannelCount; ++i)
            if (i != 5) {
                EXPECT_EQ(std::bit_cast<std::uint64_t>(detected[i]), std::bit_cast<std::uint64_t>(reference[i]));
                EXPECT_EQ(std::bit_cast<std::uint64_t>(floating[i]), std::bit_cast<std::uint64_t>(reference[i]));
            }
    }
    // Both extremes began at 0, so the floating input has to swing past 1000 in each direction; a
    // lead stuck at one value would fail.
    EXPECT_LT(low, -1000.0);
    EXPECT_GT(high, 1000.0);
}

TEST(SimulatorSignal, DetectionIsOnForFinitePositiveThresholdsOnly)
{
    // A plain "greater than zero" test would turn away NaN but let +infinity through, so the upper
    // end needs its own check.
    constexpr double inf = std::numeric_limits<double>::infinity();
    const struct {
        double Threshold;
        bool On;
    } cases[] = {
        {0.018, true},
        {std::numeric_limits<double>::denorm_min(), true},
        {std::numeric_limits<double>::max(), true},
        {0.0, false},
        {-0.0, false},
        {-1.0, false},
        {std::numeric_limits<double>::quiet_NaN(), false},
        {inf, false},
        {-inf, false},
    };
    for (const auto &test : cases)
        EXPECT_EQ(BreakDetectOn(test.Threshold), test.On) << test.Threshold;
}

class SimulatorEncoding : public testing::TestWithParam<std::uint32_t> {};

TEST_P(SimulatorEncoding, WritesLittleEndianDoublesAndStopsAtSize)
{
    TBlockValues values{};
    for (int i = 0; i < SimChannelCount; ++i)
        values[i] = i + 0.5;
    values[0] = 1.0;  // 0x3FF0000000000000
    values[1] = -2.0; // 0xC000000000000000

    const std::uint32_t size = GetParam();
    // Eight spare bytes follow the size given to EncodeBlock. They start as 0xAB, so a write
    // beyond the limit shows up in the last loop.
    std::vector<unsigned char> block(size + 8, 0xAB);
    EncodeBlock(values, block.data(), size);
    const unsigned char head[16] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0xC0};
    // A size that ends inside a double cuts that double short and does not drop it: with 13, the
    // first value is whole and five bytes of the second follow.
    for (std::uint32_t k = 0; k < std::min<std::uint32_t>(size, 16); ++k)
        EXPECT_EQ(block[k], head[k]) << k;
    if (size >= 1024) {
        double last;
        std::memcpy(&last, &block[1016], sizeof last);
        EXPECT_EQ(last, 127.5);
    }
    // 128 channels of 8 bytes make 1024, so a size of 1027 must leave its last three bytes
    // untouched as well as the spare ones.
    const std::uint32_t written = std::min<std::uint32_t>(size, 1024);
    for (std::size_t k = written; k < block.size(); ++k)
        ASSERT_EQ(block[k], 0xAB) << "wrote past " << written << " at " << k;
}

INSTANTIATE_TEST_SUITE_P(Sizes, SimulatorEncoding, testing::Values(0u, 1u, 7u, 8u, 13u, 1024u, 1027u),
                         [](const testing::TestParamInfo<std::uint32_t> &Info) {
                             return std::to_string(Info.param) + "Bytes";
                         });

// Settings and times at the edge of the double range. A closed lead gives a
// number or, where the sum is beyond the range, an infinity: never NaN,
// which is how an open lead reads.
struct TEdgeCase {
    const char *Name;
    TChannelSignal Signal;  // offset, amplitude, period, phase, noise
    double Time;
    double Expected;  // NaN when any number or infinity will do
};

void PrintTo(const TEdgeCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

constexpr double Max = std::numeric_limits<double>::max();
constexpr double Inf = std::numeric_limits<double>::infinity();
// Serves as a marker in Expected: NaN is the one result the edge test never accepts, so it cannot
// clash with a wanted value.
constexpr double Any = std::numeric_limits<double>::quiet_NaN();

class SimulatorSignalEdge : public testing::TestWithParam<TEdgeCase> {};

TEST_P(SimulatorSignalEdge, ClosedLeadGivesANumberOrAnInfinityNeverNaN)
{
    const TEdgeCase &test = GetParam();
    TSimConfig config = QuietConfig();
    config.Signals[0] = test.Signal;
    for (const bool detect : {false, true}) {
        const double value = Block(config, 7, test.Time, detect)[0];
        EXPECT_FALSE(std::isnan(value)) << (detect ? "with" : "without") << " break detection";
        if (!std::isnan(test.Expected)) {
            EXPECT_EQ(value, test.Expected);
        }
    }
}

// In TinyPeriodLater, 2.0 / 1e-308 exceeds the largest double, about 1.8e308, and the sine of the
// resulting infinity would be NaN, so a plain quotient cannot feed the sine. SumBeyondTheRange
// sits at its 90 degree peak, where 1e308 + 1e308 becomes +infinity; its twin at 270 degrees
// becomes -infinity. In ExactCycleFarIntoARun, 4e6 / 4 is a whole number of cycles, so the result
// must be exactly the offset 10.
INSTANTIATE_TEST_SUITE_P(
    Extremes, SimulatorSignalEdge,
    testing::Values(
        TEdgeCase{"TinyPeriodEarly", {0, 1, 1e-308, 0, 0}, 0.05, Any},
        TEdgeCase{"TinyPeriodLater", {0, 1, 1e-308, 0, 0}, 2.0, Any},
        TEdgeCase{"SmallestPeriod", {0, 1, std::numeric_limits<double>::denorm_min(), 0, 0}, 1e6, Any},
        TEdgeCase{"LargestPhase", {0, 1, 15, Max, 0}, 1, Any},
        TEdgeCase{"LowestPhaseAndTinyPeriod", {0, 1, 1e-300, -Max, 0}, 3, Any},
        TEdgeCase{"HugeTime", {0, 1, 15, 0, 0}, 1e300, Any},
        TEdgeCase{"LargestTime", {0, 1, 1e-308, 0, 0}, Max, Any},
        TEdgeCase{"TimeBeyondTheRange", {0, 1, 15, 0, 0}, Inf, Any},
        TEdgeCase{"LargestEverything", {Max, Max, 1e-308, Max, Max}, 1e9, Any},
        TEdgeCase{"SumBeyondTheRange", {1e308, 1e308, 4, 90, 0}, 0, Inf},
        TEdgeCase{"NegativeSumBeyondTheRange", {-1e308, 1e308, 4, 270, 0}, 0, -Inf},
        TEdgeCase{"NoiseBeyondTheRange", {Max, 0, 4, 0, Max}, 0, Any},
        TEdgeCase{"ExactCycleFarIntoARun", {10, 2, 4, 0, 0}, 4e6, 10}),
    [](const testing::TestParamInfo<TEdgeCase> &Info) { return std::string(Info.param.Name); });
