#include "tests/support/BlockBytes.h"
#include "state/ChannelTable.h"
#include "tests/support/CountingSink.h"
#include "acquisition/Delivery.h"
#include "state/FloatClass.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace {

using TestBlocks::RampBlock;

void Deliver(const std::vector<unsigned char> &Bytes)
{
    DataCallback(Bytes.empty() ? nullptr : Bytes.data(), static_cast<uint32_t>(Bytes.size()));
}

class DeliveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetChannels();
        OpenDelivery(sink);
    }
    void TearDown() override { CloseDelivery(); }

    TCountingSink sink;
};

TEST_F(DeliveryTest, WholeBlocksUpdateChannelsFromTheirFirst128Elements)
{
    struct TCase { std::size_t Doubles, Extra; };
    for (const TCase c : {TCase{128, 0}, TCase{130, 0}, TCase{128, 3}, TCase{131072, 0}}) {
        ResetChannels();
        const long postsBefore = sink.Posts;
        BeginRefresh();
        Deliver(RampBlock(c.Doubles, 1000.0, c.Extra));
        for (int i = 0; i < ChannelCount; ++i) {
            EXPECT_EQ(Channels[i].Latest, 1000.0 + i) << c.Doubles << " doubles, channel " << i;
            EXPECT_EQ(Channels[i].Avg16, 1000.0 + i);
        }
        EXPECT_EQ(sink.Posts, postsBefore + 1) << c.Doubles << " doubles";
    }
}

TEST_F(DeliveryTest, NaNElementMakesOnlyThatChannelsLatestMissing)
{
    Deliver(RampBlock(128, 0.0));
    auto block = RampBlock(128, 16.0);
    const auto nanBits = 0x7FF0000000000001ull;
    std::memcpy(&block[5 * 8], &nanBits, 8);
    Deliver(block);
    EXPECT_TRUE(IsNaN(Channels[5].Latest));
    EXPECT_EQ(Channels[5].Avg16, 5.0);
    EXPECT_EQ(Channels[5].Avg256, 5.0);
    EXPECT_EQ(Channels[6].Latest, 22.0);
    EXPECT_EQ(Channels[6].Avg16, 7.0);
}

TEST_F(DeliveryTest, ShortBlocksAreReadOnlyAsFarAsTheyGo)
{
    Deliver(RampBlock(128, 0.0));
    const long posts = sink.Posts;

    BeginRefresh();
    DataCallback(nullptr, 0);
    DataCallback(nullptr, 1024);  // a null block is never read, whatever its size
    Deliver(RampBlock(0, 0.0, 7));
    EXPECT_EQ(sink.Posts, posts) << "nothing changed, so nothing to refresh";

    // Exactly-sized heap block, so that a read past its end is caught by
    // AddressSanitizer.
    const auto three = RampBlock(3, 500.0, 5);
    auto *exact = new unsigned char[three.size()];
    std::memcpy(exact, three.data(), three.size());
    DataCallback(exact, static_cast<uint32_t>(three.size()));
    delete[] exact;

    EXPECT_EQ(Channels[0].Latest, 500.0);
    EXPECT_EQ(Channels[2].Latest, 502.0);
    EXPECT_EQ(Channels[3].Latest, 3.0) << "uncovered channels keep their values";
    EXPECT_EQ(Channels[127].Latest, 127.0);
    EXPECT_EQ(sink.Posts, posts + 1);
}

TEST_F(DeliveryTest, AtMostOneRefreshIsPendingAtATime)
{
    const long posts = sink.Posts;
    for (int i = 0; i < 100; ++i)
        Deliver(RampBlock(128, i));
    EXPECT_EQ(sink.Posts, posts + 1);
    EXPECT_EQ(Channels[0].Latest, 99.0) << "the pending refresh will show the newest values";

    for (int i = 0; i < 5; ++i) {
        BeginRefresh();
        Deliver(RampBlock(128, i));
    }
    EXPECT_EQ(sink.Posts, posts + 6) << "while drawing keeps up every delivery refreshes";
}

TEST_F(DeliveryTest, ClosedGateDropsDeliveriesUntouched)
{
    Deliver(RampBlock(128, 1.0));
    CloseDelivery();
    const long posts = sink.Posts;
    BeginRefresh();
    Deliver(RampBlock(128, 900.0));
    EXPECT_EQ(Channels[0].Latest, 1.0);
    EXPECT_EQ(sink.Posts, posts);
    OpenDelivery(sink);
}

// A refresh asked for before the gate closed is never served by a window
// that opens the gate afresh; if it still counted as pending, the new
// window would never hear of a delivery.
TEST_F(DeliveryTest, OpeningTheGateClearsAPendingRefresh)
{
    const long posts = sink.Posts;
    Deliver(RampBlock(128, 1.0));
    ASSERT_EQ(sink.Posts, posts + 1);
    CloseDelivery();
    OpenDelivery(sink);
    Deliver(RampBlock(128, 2.0));
    EXPECT_EQ(sink.Posts, posts + 2);
}

// Waits until Flag is set. A poll rather than std::atomic::wait, which can
// miss its wake-up where libstdc++ has no futex (MinGW-w64).
void AwaitFlag(const std::atomic<bool> &Flag)
{
    while (!Flag.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A sink whose post blocks until released, to hold a delivery in progress.
class TBlockingSink : public TDataReadySink {
public:
    void PostDataReady() override
    {
        Entered = true;
        AwaitFlag(Release);
    }
    std::atomic<bool> Entered{false};
    std::atomic<bool> Release{false};
};

// Whether a delivery is turned away, seen from the table: the probe's value
// reaches channel 0 only through an open gate.
bool GateTurnsAwayADelivery(double Probe)
{
    Deliver(RampBlock(128, Probe));
    std::lock_guard lock(DataMutex);
    return Channels[0].Latest != Probe;
}

TEST(DeliveryGate, CloseWaitsForTheDeliveryInProgress)
{
    ResetChannels();
    TBlockingSink sink;
    OpenDelivery(sink);
    const auto block = RampBlock(128, 0.0);
    std::thread library([&] { Deliver(block); });
    AwaitFlag(sink.Entered);

    std::atomic<bool> closed{false};
    std::thread closer([&] {
        CloseDelivery();
        closed = true;
    });
    // Once a delivery is turned away the closer has shut the gate and is
    // waiting for the one held in the sink. (Until then the probes only
    // update the table: the held delivery's refresh is still pending, so they
    // post nothing.)
    double probe = 1.0;
    while (!GateTurnsAwayADelivery(probe))
        probe += 1.0;
    EXPECT_FALSE(closed) << "the window must not go while a delivery still uses it";
    sink.Release = true;
    library.join();
    closer.join();
    EXPECT_TRUE(closed);
}

TEST(DeliveryConcurrency, DeliveriesAndLockedReadersShareTheTableSafely)
{
    ResetChannels();
    TCountingSink sink;
    OpenDelivery(sink);
    constexpr int Blocks = 3000;
    std::atomic<int> reads{0};
    std::atomic<bool> done{false};
    std::thread library([&] {
        // The reader looks before the first block and again halfway, so
        // that it certainly reads the table while deliveries go on.
        while (reads.load() == 0) std::this_thread::yield();
        for (int k = 1; k <= Blocks; ++k) {
            if (k == Blocks / 2)
                for (const int seen = reads.load(); reads.load() == seen;) std::this_thread::yield();
            BeginRefresh();
            Deliver(RampBlock(128, k * 1000.0));
        }
        done = true;
    });
    // Counted, not asserted, inside the loop: a failed assertion would
    // return with the library thread still running.
    int torn = 0;
    while (!done) {
        {
            std::lock_guard lock(DataMutex);
            for (const auto &r : Channels) {
                // Within one record the fields always belong together.
                if (!IsNaN(r.Latest) && (IsNaN(r.Avg16) || !(r.Avg256 <= r.Avg16) || !(r.Avg16 <= r.Latest)))
                    ++torn;
            }
        }
        reads.fetch_add(1);
    }
    library.join();
    CloseDelivery();
    EXPECT_EQ(torn, 0) << "records read with fields from different deliveries";
    EXPECT_GE(reads.load(), 2);
    EXPECT_EQ(Channels[0].Latest, Blocks * 1000.0);
    EXPECT_EQ(Channels[127].Latest, Blocks * 1000.0 + 127);
    EXPECT_GT(sink.Posts, 0);
}

} // namespace
