#include "tests/support/BlockBytes.h"
#include "check/Check.h"
#include "state/Clock.h"
#include "tests/support/CountingSink.h"
#include "acquisition/Delivery.h"
#include "recording/RecordFormat.h"
#include "acquisition/StreamHealth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace TestBlocks;

std::atomic<std::int64_t> FakeNow{0};
std::int64_t FakeClock() noexcept
{
    return FakeNow.load();
}

class CheckTap : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetClock(FakeClock);
        FakeNow = 5'000'000'000;
        ResetStreamHealth();
        OpenDelivery(sink);
    }
    void TearDown() override
    {
        SetBlockTap(TTapSlot::Check, nullptr);
        CloseDelivery();
        SetClock(nullptr);
    }
    TCountingSink sink;
};

// Blocks through the delivery routine, short ones and one without a whole
// double among them: every one is folded, with its delivery time counted
// from the origin as a recording counts it.
TEST_F(CheckTap, FoldsEveryDeliveredBlockWithItsTime)
{
    TCheck check(FakeNow.load());
    SetBlockTap(TTapSlot::Check, &check);
    const TBytes full = RampBlock(128, 10.0), partial = RampBlock(64, 10.0, 3), crumb = RampBlock(0, 0, 5);
    for (int k = 0; k < 100; ++k) {
        FakeNow += 50'000'000 + (k == 50 ? 250'000'000 : 0);
        const TBytes &block = k % 10 == 3 ? partial : k == 77 ? crumb : full;
        DataCallback(block.data(), static_cast<std::uint32_t>(block.size()));
    }
    SetBlockTap(TTapSlot::Check, nullptr);
    const TCheckStats stats = check.Finish();

    EXPECT_EQ(check.Offered(), 100u);
    EXPECT_EQ(stats.Stream().Blocks(), 100u);
    EXPECT_EQ(stats.Stream().Uncounted(), 0u);
    EXPECT_EQ(stats.Stream().ShortBlocks(), 11u);
    EXPECT_EQ(stats.Channel(0).Missing(), 1u);
    EXPECT_EQ(stats.Channel(64).Missing(), 11u);
    EXPECT_EQ(*stats.Channel(0).Mean(), 10.0);
    EXPECT_EQ(*stats.Channel(127).Std(), 0.0);
    EXPECT_EQ(*stats.Stream().FirstSeconds(), RecordSeconds(5'050'000'000, 5'000'000'000));
    EXPECT_EQ(*stats.Stream().GapSeconds(),
              RecordSeconds(5'000'000'000 + 51LL * 50'000'000 + 250'000'000, 5'000'000'000) -
                  RecordSeconds(5'000'000'000 + 50LL * 50'000'000, 5'000'000'000));
}

// Another thread reads the statistics while blocks are folded in: every
// snapshot is a whole one, and nothing is lost (ThreadSanitizer watches
// this one).
TEST_F(CheckTap, SnapshotsWhileDeliveringAreWholeAndNothingIsLost)
{
    SetClock(nullptr);
    TCheckOptions options;
    options.QueueCapacity = 64;
    TCheck check(ClockNow(), options);
    SetBlockTap(TTapSlot::Check, &check);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            const TCheckStats stats = check.Snapshot();
            const std::uint64_t blocks = stats.Stream().Blocks();
            ASSERT_EQ(stats.Channel(0).Blocks(), blocks);
            ASSERT_EQ(stats.Channel(127).Blocks(), blocks);
            ASSERT_LE(blocks + stats.Stream().Uncounted(), check.Offered());
        }
    });
    const TBytes block = RampBlock(128, 1.0);
    constexpr int Blocks = 20000;
    for (int k = 0; k < Blocks; ++k) DataCallback(block.data(), static_cast<std::uint32_t>(block.size()));
    SetBlockTap(TTapSlot::Check, nullptr);
    done = true;
    reader.join();
    const TCheckStats stats = check.Finish();
    // A full queue refuses blocks; those are counted as uncounted, never
    // lost without a trace.
    EXPECT_EQ(stats.Stream().Blocks() + stats.Stream().Uncounted(), static_cast<std::uint64_t>(Blocks));
    EXPECT_EQ(check.Offered(), static_cast<std::uint64_t>(Blocks));
}

} // namespace
