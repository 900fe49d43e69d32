/*
 * Feeds blocks to DataCallback by hand under a fake clock and checks what is counted, how the
 * counts read as text and what a channel's trace keeps. A block counts only while the delivery
 * gate is open, and TStreamHealthMeter turns the counts and the clock into a rate, an age and a
 * stalled flag. Time moves only when a test advances FakeNow, so the expected figures are exact.
 * The trace tests at the end need no delivery: they append samples with chosen times and read them
 * back through Snapshot.
 */
#include "tests/support/BlockBytes.h"
#include "state/ChannelTable.h"
#include "state/ChannelTrace.h"
#include "state/Clock.h"
#include "acquisition/Delivery.h"
#include "state/FloatClass.h"
#include "acquisition/StreamHealth.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

namespace {

// The clock counts nanoseconds, so this is one millisecond.
constexpr std::int64_t Ms = 1'000'000;

std::int64_t FakeNow = 0;
std::int64_t FakeClock() noexcept { return FakeNow; }

// OpenDelivery takes a sink, but these tests sample the counters directly and have no use for the
// notification.
class TNullSink : public TDataReadySink {
public:
    void PostDataReady() override {}
};

// Little-endian bytes of Count doubles, element i = Base + i.
std::vector<unsigned char> Block(std::size_t Count, double Base)
{
    return TestBlocks::RampBlock(Count, Base);
}

void Deliver(const std::vector<unsigned char> &Bytes)
{
    // data() of an empty vector may or may not be null, so null is passed explicitly to make the
    // empty case the same everywhere.
    DataCallback(Bytes.empty() ? nullptr : Bytes.data(), static_cast<uint32_t>(Bytes.size()));
}

class StreamHealthTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeNow = 1000 * Ms;
        // Installed before ResetStreamHealth, because ages before the first block are measured
        // from the time of that reset.
        SetClock(FakeClock);
        ResetChannels();
        OpenDelivery(sink);
        ResetStreamHealth();
    }
    void TearDown() override
    {
        // The gate is closed while the sink still exists; the fixture's members are destroyed only
        // after TearDown.
        CloseDelivery();
        SetClock(nullptr);
    }

    TNullSink sink;
    // Keeps state between samples: the rate covers the time since the previous Sample, or since
    // the reset for the first.
    TStreamHealthMeter meter;
};

TEST_F(StreamHealthTest, RateCountsAndAgeFromTheClock)
{
    for (int i = 0; i < 20; ++i) {
        FakeNow += 50 * Ms;
        Deliver(Block(128, i));
    }
    FakeNow += 40 * Ms;
    // 20 blocks at 50 ms take 1 s and 40 ms more have passed, so the rate is 20 / 1.04 and the
    // last block is 0.04 s old.
    TStreamHealth health = meter.Sample();
    EXPECT_DOUBLE_EQ(health.Rate, 20.0 / 1.04);
    EXPECT_EQ(health.Blocks, 20u);
    EXPECT_EQ(health.ShortBlocks, 0u);
    EXPECT_DOUBLE_EQ(health.SecondsSinceLast, 0.04);
    EXPECT_FALSE(health.Stalled);

    // The next second brings 5 blocks: the rate is measured over it alone.
    for (int i = 0; i < 5; ++i) {
        FakeNow += 200 * Ms;
        Deliver(Block(128, i));
    }
    // The window runs from the previous sample to now, 5 x 200 ms, while Blocks goes on counting
    // from the reset: 20 + 5.
    health = meter.Sample();
    EXPECT_DOUBLE_EQ(health.Rate, 5.0);
    EXPECT_EQ(health.Blocks, 25u);
}

TEST_F(StreamHealthTest, StalledAfterMoreThanOneSecondWithoutABlock)
{
    // Exactly one second is still not stalled; the single nanosecond added next tips it over.
    // Before the first block the second counts from the reset, afterwards from the latest block.
    FakeNow += 1000 * Ms;
    EXPECT_FALSE(meter.Sample().Stalled) << "no block yet, but only a second since the start";
    FakeNow += 1;
    EXPECT_TRUE(meter.Sample().Stalled);

    Deliver(Block(128, 0));
    EXPECT_FALSE(meter.Sample().Stalled);
    FakeNow += 1000 * Ms;
    EXPECT_FALSE(meter.Sample().Stalled);
    FakeNow += 1;
    const TStreamHealth health = meter.Sample();
    EXPECT_TRUE(health.Stalled);
    EXPECT_DOUBLE_EQ(health.SecondsSinceLast, 1.000000001);
}

TEST_F(StreamHealthTest, BlocksTooShortForEveryChannelAreCountedApart)
{
    Deliver({});                                         // null, size 0
    Deliver(std::vector<unsigned char>(7, 0));           // not one whole double
    Deliver(Block(127, 0));                              // one channel short
    Deliver(Block(128, 0));
    // Elements beyond the 128 channels do not make a block short.
    Deliver(Block(130, 0));
    const TStreamHealth health = meter.Sample();
    // Short blocks are included in the total, so three of these five appear in both counts.
    EXPECT_EQ(health.Blocks, 5u);
    EXPECT_EQ(health.ShortBlocks, 3u);
}

TEST_F(StreamHealthTest, ANewRunStartsFromZero)
{
    Deliver(Block(128, 0));
    // Gives the meter an earlier count of 1. After the reset the count is back at 0, and the rate
    // must be 0 rather than come from the difference between the two.
    meter.Sample();
    FakeNow += 500 * Ms;
    ResetStreamHealth();
    FakeNow += 500 * Ms;
    const TStreamHealth health = meter.Sample();
    EXPECT_EQ(health.Blocks, 0u);
    EXPECT_FALSE(health.AnyBlock);
    EXPECT_DOUBLE_EQ(health.Rate, 0.0);
    // Half a second since the reset, not the full second since the block of the earlier run.
    EXPECT_DOUBLE_EQ(health.SecondsSinceLast, 0.5);
}

TEST_F(StreamHealthTest, NothingIsCountedWhileTheDeliveryGateIsClosed)
{
    CloseDelivery();
    Deliver(Block(128, 0));
    OpenDelivery(sink);
    EXPECT_EQ(meter.Sample().Blocks, 0u);
}

struct THealthTextCase {
    // Becomes part of the test's name as it stands, so it may hold only letters, digits and
    // underscores.
    const char *Name;
    TStreamHealth Health;
    // The decimal separator. Thousands are grouped with the other mark: "," gives 1.234.567.
    const char *Separator;
    const char *Text;
    friend void PrintTo(const THealthTextCase &Case, std::ostream *Out) { *Out << Case.Name; }
};

class StreamHealthTextTest : public ::testing::TestWithParam<THealthTextCase> {};

TEST_P(StreamHealthTextTest, Reads)
{
    EXPECT_EQ(StreamHealthText(GetParam().Health, GetParam().Separator), GetParam().Text);
}

// The age has two decimals at 0.041 and one at 12.34. The count of short blocks appears only when
// it is not zero, and one block is written in the singular. The rate is not grouped, so it reads
// 100000.0. The bytes C2 B7 are the middle dot in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamHealthTextTest,
    ::testing::Values(
        THealthTextCase{"Running", {19.94, 1234, 0, true, 0.041, false}, ".",
                        "19.9 blocks/s \xC2\xB7 1,234 blocks \xC2\xB7 last 0.04 s ago"},
        THealthTextCase{"Comma", {19.94, 1234567, 0, true, 0.041, false}, ",",
                        "19,9 blocks/s \xC2\xB7 1.234.567 blocks \xC2\xB7 last 0,04 s ago"},
        THealthTextCase{"NoBlockYet", {0, 0, 0, false, 0.3, false}, ".",
                        "0.0 blocks/s \xC2\xB7 0 blocks \xC2\xB7 no block yet"},
        THealthTextCase{"OneShortBlock", {1, 1, 1, true, 12.34, true}, ".",
                        "1.0 blocks/s \xC2\xB7 1 block \xC2\xB7 last 12.3 s ago \xC2\xB7 1 short block"},
        THealthTextCase{"ShortBlocks", {100000, 999, 999, true, 0, false}, ".",
                        "100000.0 blocks/s \xC2\xB7 999 blocks \xC2\xB7 last 0.00 s ago \xC2\xB7 999 short blocks"}),
    [](const auto &Info) { return std::string(Info.param.Name); });

constexpr std::int64_t Second = 1'000'000'000;
constexpr std::int64_t Spacing = TChannelTrace::MinSpacing;

std::vector<double> LatestValues(const std::vector<TTraceSample> &Samples)
{
    std::vector<double> values;
    for (const TTraceSample &sample : Samples) values.push_back(sample.Latest);
    return values;
}

// The trace of a channel whose trend is open holds exactly what the
// deliveries made of that channel: the first, a middle and the last channel,
// each from its own element of the block.
TEST_F(StreamHealthTest, TraceRecordsExactlyTheDeliveredValuesOfItsChannel)
{
    TChannelTrace first, fifth, last;
    // The deliveries write through these pointers, so each trace is taken out again below before
    // the locals go out of scope.
    SetTrace(0, &first);
    SetTrace(5, &fifth);
    SetTrace(127, &last);
    std::vector<unsigned char> withGap = Block(128, 300);
    const auto nanBits = std::bit_cast<std::uint64_t>(std::numeric_limits<double>::quiet_NaN());
    // Overwrites element 5, bytes 40 to 47, with a NaN, lowest byte first as in the rest of the
    // block.
    for (int k = 0; k < 8; ++k) withGap[5 * 8 + k] = static_cast<unsigned char>(nanBits >> (8 * k));

    FakeNow += 50 * Ms;
    Deliver(Block(128, 10));   // channel 5: 15
    FakeNow += 50 * Ms;
    Deliver(withGap);          // channel 5: missing
    FakeNow += 50 * Ms;
    Deliver(Block(128, 26));   // channel 5: 31
    SetTrace(5, nullptr);
    FakeNow += 50 * Ms;
    Deliver(Block(128, 99));   // after channel 5's trend closed: not recorded there
    SetTrace(0, nullptr);
    SetTrace(127, nullptr);

    const auto samples = fifth.Snapshot(FakeNow);
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[0].Time, 1050 * Ms);
    EXPECT_EQ(samples[0].Latest, 15);
    // The first value seeds both averages with 15, and the gap leaves them alone. Then 31 moves
    // them by a sixteenth and a 256th of the difference: 15 + 16 / 16 = 16 and 15 + 16 / 256 =
    // 15.0625.
    EXPECT_EQ(samples[0].Avg16, 15);
    EXPECT_TRUE(IsNaN(samples[1].Latest));
    EXPECT_EQ(samples[1].Avg16, 15);
    EXPECT_EQ(samples[2].Latest, 31);
    EXPECT_EQ(samples[2].Avg16, 16);
    EXPECT_EQ(samples[2].Avg256, 15.0625);

    EXPECT_EQ(LatestValues(first.Snapshot(FakeNow)), (std::vector<double>{10, 300, 26, 99}));
    EXPECT_EQ(LatestValues(last.Snapshot(FakeNow)), (std::vector<double>{137, 427, 153, 226}));
}

// A sample closer than the spacing to the last one kept is passed over; the
// spacing counts from the last sample kept, not from the last one offered.
TEST(ChannelTraceTest, ThinsOutSamplesCloserThanTheSpacingToTheLastKept)
{
    TChannelTrace trace;
    // A distance of exactly Spacing is enough, so index 2 is kept. Index 4 is kept because it is
    // Spacing + 1 after index 2; measured from the dropped index 3 it would be too close.
    const std::int64_t times[] = {0, Spacing - 1, Spacing, Spacing + Spacing / 2, 2 * Spacing + 1, 2 * Spacing + 2};
    for (std::size_t i = 0; i < std::size(times); ++i) trace.Append({times[i], double(i), 0, 0});
    EXPECT_EQ(LatestValues(trace.Snapshot(times[5])), (std::vector<double>{0, 2, 4}));

    // Twice as fast as the trace keeps: every other sample is kept.
    trace.Clear();
    // Rounded up so that two steps are at least Spacing. Rounded down, an odd Spacing would leave
    // two steps one short and only every third sample would be kept.
    const std::int64_t step = (Spacing + 1) / 2;
    for (std::int64_t i = 0; i < 100; ++i) trace.Append({i * step, double(i), 0, 0});
    const auto samples = trace.Snapshot(99 * step);
    ASSERT_EQ(samples.size(), 50u);
    EXPECT_EQ(samples[1].Latest, 2);
}

// Samples older than the span drop out of the snapshot.
TEST(ChannelTraceTest, SnapshotHoldsTheLastThirtySeconds)
{
    TChannelTrace trace;
    for (std::int64_t t = 0; t <= 40; ++t) trace.Append({t * Second, double(t), 0, 0});
    const auto samples = trace.Snapshot(40 * Second);
    // Seconds 10 to 40 inclusive: a sample exactly thirty seconds old is still in.
    ASSERT_EQ(samples.size(), 31u);
    EXPECT_EQ(samples.front().Latest, 10);
    EXPECT_EQ(samples.back().Latest, 40);
}

// More samples than the ring holds, all within the span: the newest Capacity
// are kept and read oldest first, across the point where the ring wrapped.
TEST(ChannelTraceTest, KeepsTheNewestCapacitySamplesInOrderAcrossTheWrap)
{
    constexpr std::size_t Extra = 100;
    // Makes sure that a full ring spans no more than the snapshot does, so samples are lost here
    // to the ring's size and not to their age.
    static_assert((TChannelTrace::Capacity - 1) * Spacing <= TChannelTrace::Span);
    TChannelTrace trace;
    const std::size_t offered = TChannelTrace::Capacity + Extra;
    for (std::size_t i = 0; i < offered; ++i)
        trace.Append({static_cast<std::int64_t>(i) * Spacing, double(i), 0, 0});
    const auto samples = trace.Snapshot(static_cast<std::int64_t>(offered - 1) * Spacing);
    ASSERT_EQ(samples.size(), TChannelTrace::Capacity);
    // Counted rather than checked one by one, so a shifted ring gives one message and not one for
    // each sample. The first 100 samples are overwritten, so position k must hold 100 + k.
    std::size_t outOfOrder = 0;
    for (std::size_t k = 0; k < samples.size(); ++k)
        outOfOrder += samples[k].Latest != double(Extra + k) ? 1 : 0;
    EXPECT_EQ(outOfOrder, 0u) << "first " << samples.front().Latest << ", last " << samples.back().Latest;
}

} // namespace
