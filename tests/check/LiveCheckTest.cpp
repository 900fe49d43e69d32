#include "check/LiveCheck.h"

#include "acquisition/Delivery.h"
#include "acquisition/StreamHealth.h"
#include "recording/RecordFormat.h"
#include "state/Clock.h"
#include "tests/support/BlockBytes.h"
#include "tests/support/CountingSink.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace TestBlocks;

std::atomic<std::int64_t> FakeNow{0};
std::int64_t FakeClock() noexcept
{
    return FakeNow.load();
}

class LiveCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetClock(FakeClock);
        FakeNow = 7'000'000'000;
        ResetStreamHealth();
        OpenDelivery(sink);
    }
    void TearDown() override
    {
        SetBlockTap(TTapSlot::Check, nullptr);
        CloseDelivery();
        SetClock(nullptr);
    }
    // Blocks of value Value on every channel, 50 ms apart.
    static void Deliver(int Blocks, double Value)
    {
        const TBytes block = RampBlock(128, Value);
        for (int k = 0; k < Blocks; ++k) {
            FakeNow += 50'000'000;
            DataCallback(block.data(), static_cast<std::uint32_t>(block.size()));
        }
    }
    TCountingSink sink;
};

// Started on a running delivery, the session sees the blocks delivered
// from its start to its end and no others, with times from its origin; its
// run keeps what it was started with and how it ended.
TEST_F(LiveCheck, TakesTheBlocksFromItsStartToItsEnd)
{
    Deliver(5, 1000.0);
    const std::int64_t origin = FakeNow.load();
    TRecordingInfo info;
    info.RateAsked = 20;
    info.ThresholdSent = 0.5;
    TLiveCheck check(info, origin);
    EXPECT_FALSE(check.Ended());
    Deliver(40, 1.0);
    EXPECT_LE(check.Snapshot().Stream().Blocks(), 40u);
    check.End(CheckEnd::SecondsElapsed);
    Deliver(7, 1000.0);

    ASSERT_TRUE(check.Ended());
    const TCheckStats &stats = check.Stats();
    EXPECT_EQ(stats.Stream().Blocks(), 40u);
    EXPECT_EQ(stats.Stream().Uncounted(), 0u);
    EXPECT_EQ(*stats.Channel(0).Mean(), 1.0);
    EXPECT_EQ(*stats.Channel(127).Max(), 128.0);
    EXPECT_EQ(*stats.Stream().FirstSeconds(), RecordSeconds(origin + 50'000'000, origin));
    EXPECT_EQ(check.Snapshot().Stream().Blocks(), 40u);
    EXPECT_EQ(check.Run().Source, "live");
    EXPECT_EQ(check.Run().EndedBy, "seconds elapsed");
    EXPECT_EQ(check.Run().Info.RateAsked, 20);
    EXPECT_EQ(check.Run().Info.ThresholdSent, 0.5);
    EXPECT_LE(check.Run().Started, check.Run().Stopped);

    // A second end changes nothing.
    check.End(CheckEnd::Interrupted);
    EXPECT_EQ(check.Run().EndedBy, "seconds elapsed");
    EXPECT_EQ(check.Stats().Stream().Blocks(), 40u);
}

// A session let go of without an end leaves no tap behind: later blocks
// reach nothing (AddressSanitizer watches the freed check).
TEST_F(LiveCheck, GoneWithoutAnEndLetsGoOfTheTap)
{
    {
        TLiveCheck check(TRecordingInfo{}, FakeNow.load());
        Deliver(3, 1.0);
    }
    Deliver(3, 1.0);
    SUCCEED();
}

struct TEndCase {
    TCheckEnd End;
    bool Passes;  // on statistics that keep every rule
};

class LiveCheckEnd : public LiveCheck, public ::testing::WithParamInterface<TEndCase> {};

// However the check ended, its rules are judged alike; only one that
// covered what it was asked to may pass.
TEST_P(LiveCheckEnd, OnlyACompleteCheckPasses)
{
    const TLimits limits = ParseLimits("*,mean,0,200\nstream,blocks,10,\n", "x");
    TLiveCheck check(TRecordingInfo{}, FakeNow.load());
    Deliver(20, 1.0);
    check.End(GetParam().End);

    const TVerdict judged = check.Judged(limits);
    const TVerdict rules = Judge(check.Stats(), limits);
    ASSERT_TRUE(rules.Passed);
    EXPECT_EQ(judged.Passed, GetParam().Passes);
    EXPECT_EQ(judged.Channels, rules.Channels);
    EXPECT_EQ(judged.Stream, rules.Stream);
    EXPECT_EQ(check.Run().EndedBy, GetParam().End.Text);
    EXPECT_EQ(JudgeCheck(check.Stats(), limits, GetParam().End).Passed, GetParam().Passes);
}

INSTANTIATE_TEST_SUITE_P(Ends, LiveCheckEnd,
                         ::testing::Values(TEndCase{CheckEnd::SecondsElapsed, true},
                                           TEndCase{CheckEnd::StoppedByOperator, true},
                                           TEndCase{CheckEnd::EndOfRecording, true},
                                           TEndCase{CheckEnd::Interrupted, false},
                                           TEndCase{CheckEnd::RecordingFailed, false},
                                           TEndCase{CheckEnd::RunStopped, false},
                                           TEndCase{CheckEnd::WindowClosed, false}));

// A check that broke a rule fails however it ended.
TEST_F(LiveCheck, ABrokenRuleFailsAlsoACompleteCheck)
{
    const TLimits limits = ParseLimits("*,mean,5,200\n", "x");
    TLiveCheck check(TRecordingInfo{}, FakeNow.load());
    Deliver(20, 1.0);
    check.End(CheckEnd::SecondsElapsed);
    EXPECT_FALSE(check.Judged(limits).Passed);
}

} // namespace
