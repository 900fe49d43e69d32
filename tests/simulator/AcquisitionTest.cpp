// The library through its C interface, as the host program uses it.
#include "Zav.h"

#include "SignalGenerator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr auto Patience = 5s;  // only ever waited out when something is broken

using TBytes = std::vector<unsigned char>;

// Collects what the library delivers. The callback is a plain C function, so
// the recorder is static; Hook is set only while nothing is delivering.
struct TRecorder {
    static constexpr std::size_t KeepFirst = 4;

    static inline std::mutex Mutex;
    static inline std::condition_variable Changed;
    static inline std::vector<TBytes> First;
    static inline TBytes Latest;
    static inline bool SawNullData = false;
    static inline std::atomic<std::uint64_t> Count{0};
    static inline std::atomic<int> InCallback{0};
    static inline std::function<void(std::uint64_t)> Hook;

    static void ZAV_CALL Callback(const void *Data, uint32_t Size)
    {
        InCallback.fetch_add(1);
        TBytes bytes(Size);
        if (Size != 0)
            std::memcpy(bytes.data(), Data, Size);
        std::uint64_t number;
        {
            std::lock_guard lock(Mutex);
            number = Count.fetch_add(1);
            SawNullData = SawNullData || Data == nullptr;
            if (First.size() < KeepFirst)
                First.push_back(bytes);
            Latest = std::move(bytes);
        }
        Changed.notify_all();
        if (Hook)
            Hook(number);
        InCallback.fetch_sub(1);
    }

    static void Reset()
    {
        std::lock_guard lock(Mutex);
        First.clear();
        Latest.clear();
        SawNullData = false;
        Count = 0;
        Hook = nullptr;
    }

    // Waits until Done() holds, checked under the lock after every block.
    template <class TPredicate>
    static bool WaitUntil(TPredicate Done)
    {
        std::unique_lock lock(Mutex);
        return Changed.wait_for(lock, Patience, Done);
    }

    static bool WaitForBlocks(std::uint64_t N)
    {
        return WaitUntil([N] { return Count >= N; });
    }
};

double ValueAt(const TBytes &Block, int Channel)
{
    std::uint64_t bits = 0;
    for (int k = 7; k >= 0; --k)
        bits = (bits << 8) | Block.at(Channel * 8 + k);
    return std::bit_cast<double>(bits);
}

// The host passes the text with a zero byte after it that Size does not count.
TZavStatus Configure(const std::string &Text)
{
    return Zav_ConfigureChannels(Text.c_str(), static_cast<uint32_t>(Text.size()));
}

class SimulatorApi : public testing::Test {
protected:
    void SetUp() override { ResetLibrary(); }
    void TearDown() override { ResetLibrary(); }

    static void ResetLibrary()
    {
        EXPECT_EQ(Zav_StopAcquisition(), 0u);
        EXPECT_EQ(Zav_ConfigureChannels(nullptr, 0), 0u);
        Zav_ConfigureBreakDetect(0, NaN);
        TRecorder::Reset();
    }

    // Starts flat out, takes N blocks, stops; returns the first ones kept.
    static std::vector<TBytes> Collect(std::uint64_t N = 2)
    {
        EXPECT_EQ(Zav_StartAcquisition(20.0, TRecorder::Callback), 0u);
        EXPECT_TRUE(TRecorder::WaitForBlocks(N));
        EXPECT_EQ(Zav_StopAcquisition(), 0u);
        std::lock_guard lock(TRecorder::Mutex);
        return TRecorder::First;
    }
};

TEST_F(SimulatorApi, StartChecksItsArgumentsThenTheRunState)
{
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(Zav_StartAcquisition(20.0, nullptr), 2u);
    EXPECT_EQ(Zav_StartAcquisition(NaN, nullptr), 2u);
    for (double rate : {0.0, -0.0, -20.0, NaN, inf, -inf})
        EXPECT_EQ(Zav_StartAcquisition(rate, TRecorder::Callback), 3u) << rate;

    EXPECT_EQ(Zav_StartAcquisition(20.0, TRecorder::Callback), 0u);
    EXPECT_EQ(Zav_StartAcquisition(20.0, TRecorder::Callback), 1u);
    EXPECT_EQ(Zav_StartAcquisition(20.0, nullptr), 2u);
    EXPECT_EQ(Zav_StartAcquisition(-1.0, TRecorder::Callback), 3u);
    EXPECT_EQ(Zav_StopAcquisition(), 0u);
    EXPECT_EQ(Zav_StopAcquisition(), 0u);
}

TEST_F(SimulatorApi, ConfigurationStatuses)
{
    EXPECT_EQ(Zav_ConfigureChannels(nullptr, 0), 0u);
    EXPECT_EQ(Zav_ConfigureChannels(nullptr, 5), 5u);
    EXPECT_EQ(Configure("rate 20\n"), 0u);
    EXPECT_EQ(Configure("rate 20\nbogus\n"), 0x10000002u);
    EXPECT_EQ(Configure(std::string(41, '\n') + "bogus"), 0x10000042u);
    // Any threshold and any reserved value are accepted.
    for (double threshold : {0.018, 0.0, -1.0, NaN, std::numeric_limits<double>::infinity()})
        EXPECT_EQ(Zav_ConfigureBreakDetect(threshold, NaN), 0u);
    EXPECT_EQ(Zav_ConfigureBreakDetect(0.018, 42.0), 0u);

    // Accepted while running as well.
    ASSERT_EQ(Zav_StartAcquisition(20.0, TRecorder::Callback), 0u);
    EXPECT_EQ(Configure("rate 30"), 0u);
    EXPECT_EQ(Configure("bogus"), 0x10000001u);
    EXPECT_EQ(Zav_ConfigureBreakDetect(0.018, NaN), 0u);
}

TEST_F(SimulatorApi, DeliversRoughlyTheRequestedRate)
{
    ASSERT_EQ(Zav_StartAcquisition(200.0, TRecorder::Callback), 0u);
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(Zav_StopAcquisition(), 0u);
    EXPECT_GT(TRecorder::Count.load(), 100u);
    EXPECT_LT(TRecorder::Count.load(), 300u);
}

TEST_F(SimulatorApi, ConfiguredRateOverridesTheHostsRate)
{
    ASSERT_EQ(Configure("rate 2000"), 0u);
    ASSERT_EQ(Zav_StartAcquisition(0.5, TRecorder::Callback), 0u);
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(Zav_StopAcquisition(), 0u);
    // The host's rate would have given none yet.
    EXPECT_GT(TRecorder::Count.load(), 100u);

    ASSERT_EQ(Configure("rate max"), 0u);
    TRecorder::Reset();
    ASSERT_EQ(Zav_StartAcquisition(0.5, TRecorder::Callback), 0u);
    EXPECT_TRUE(TRecorder::WaitForBlocks(2000));
}

TEST_F(SimulatorApi, ReconfiguringWakesASlowRun)
{
    // One block per 1000 s: the first would be due long after the test.
    ASSERT_EQ(Zav_StartAcquisition(0.001, TRecorder::Callback), 0u);
    ASSERT_EQ(Configure("rate max"), 0u);
    EXPECT_TRUE(TRecorder::WaitForBlocks(10));

    // Each text stands for the whole configuration, so it repeats the rate.
    ASSERT_EQ(Configure("rate max\nblocksize 16"), 0u);
    EXPECT_TRUE(TRecorder::WaitUntil([] { return TRecorder::Latest.size() == 16; }));
}

TEST_F(SimulatorApi, ExtremeRatesAreSafe)
{
    ASSERT_EQ(Zav_StartAcquisition(std::numeric_limits<double>::denorm_min(), TRecorder::Callback), 0u);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(Zav_StopAcquisition(), 0u);
    EXPECT_EQ(TRecorder::Count.load(), 0u);

    ASSERT_EQ(Zav_StartAcquisition(std::numeric_limits<double>::max(), TRecorder::Callback), 0u);
    EXPECT_TRUE(TRecorder::WaitForBlocks(100));
}

TEST_F(SimulatorApi, BlocksHaveExactlyTheConfiguredSize)
{
    // The delivered block is a prefix of the 128 encoded channels followed
    // by 0xFF bytes, the first block of a run being block 0 at time 0.
    ZavSim::TBlockValues values{};
    ZavSim::ComputeBlock(ZavSim::DefaultConfig(), false, 0, 0.0, values);
    TBytes channels(1024);
    ZavSim::EncodeBlock(values, channels.data(), 1024);

    for (std::uint32_t size : {0u, 1u, 7u, 1024u, 1027u, 1040u, 1u << 20}) {
        SCOPED_TRACE(size);
        TRecorder::Reset();
        ASSERT_EQ(Configure("rate max\nblocksize " + std::to_string(size)), 0u);
        const std::vector<TBytes> blocks = Collect();
        ASSERT_GE(blocks.size(), 2u);
        for (const TBytes &block : blocks)
            EXPECT_EQ(block.size(), size);
        EXPECT_EQ(TRecorder::SawNullData, size == 0);
        const TBytes &first = blocks.front();
        const std::size_t head = std::min<std::size_t>(size, 1024);
        EXPECT_TRUE(std::equal(first.begin(), first.begin() + head, channels.begin()));
        EXPECT_TRUE(std::all_of(first.begin() + head, first.end(), [](unsigned char b) { return b == 0xFF; }));
    }
}

TEST_F(SimulatorApi, BadConfigurationLeavesThePreviousOneInForce)
{
    ASSERT_EQ(Configure("blocksize 1040\nchannel 0 offset 5 amplitude 0 noise 0\n"), 0u);
    Zav_ConfigureBreakDetect(0.018, NaN);
    const std::string rejected[] = {
        "blocksize 8\nchannel 0 offset 99\nopen 3\nbogus",
        "blocksize 8\r\nopen 3\r\nchannel 0 offset\r\n",
        "open 3\nblocksize 8\0\n"s,
        "open 3\n\xFF\xFE\n",
    };
    for (const std::string &text : rejected)
        EXPECT_GE(Configure(text), 0x10000001u) << testing::PrintToString(text);

    const std::vector<TBytes> blocks = Collect();
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks[0].size(), 1040u);
    EXPECT_EQ(ValueAt(blocks[0], 0), 5.0);
    EXPECT_FALSE(std::isnan(ValueAt(blocks[0], 3)));
}

TEST_F(SimulatorApi, SizeIsAuthoritative)
{
    const std::string text = "blocksize 1040\0 garbage \xFF"s;
    EXPECT_EQ(Zav_ConfigureChannels(text.data(), 14), 0u);
    EXPECT_EQ(Zav_ConfigureChannels(text.data(), static_cast<uint32_t>(text.size())), 0x10000001u);
    // Not even the byte at Size is read: a text cut in the middle of a word.
    EXPECT_EQ(Zav_ConfigureChannels("blocksize 10249", 14), 0u);
    const std::vector<TBytes> blocks = Collect();
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks[0].size(), 1024u);
}

TEST_F(SimulatorApi, OpenLeadIsNaNWhileDetectionIsOn)
{
    const struct {
        std::vector<double> Thresholds;  // in the order sent; the last one wins
        double Reserved;
        bool NaNExpected;
    } cases[] = {
        {{0.018}, NaN, true},
        {{1e-9}, NaN, true},
        {{0.018}, 123.0, true},
        {{0.0}, NaN, false},
        {{-1.0}, NaN, false},
        {{NaN}, NaN, false},
        {{std::numeric_limits<double>::infinity()}, NaN, false},
        {{0.0, 0.018}, NaN, true},
        {{0.018, 0.0}, NaN, false},
    };
    ASSERT_EQ(Configure("open 5 9\nclose 9\nrate max"), 0u);
    for (const auto &test : cases) {
        SCOPED_TRACE(testing::PrintToString(test.Thresholds));
        TRecorder::Reset();
        for (double threshold : test.Thresholds)
            Zav_ConfigureBreakDetect(threshold, test.Reserved);
        const std::vector<TBytes> blocks = Collect();
        ASSERT_FALSE(blocks.empty());
        for (const TBytes &block : blocks)
            for (int i = 0; i < 128; ++i)
                EXPECT_EQ(std::isnan(ValueAt(block, i)), i == 5 && test.NaNExpected) << i;
    }
}

TEST_F(SimulatorApi, BreakDetectChangesWhileRunning)
{
    ASSERT_EQ(Configure("open 2\nrate max"), 0u);
    ASSERT_EQ(Zav_StartAcquisition(20.0, TRecorder::Callback), 0u);
    ASSERT_TRUE(TRecorder::WaitForBlocks(1));
    Zav_ConfigureBreakDetect(0.018, NaN);
    EXPECT_TRUE(TRecorder::WaitUntil([] { return std::isnan(ValueAt(TRecorder::Latest, 2)); }));
}

TEST_F(SimulatorApi, NothingIsDeliveredOnceStopReturns)
{
    ASSERT_EQ(Configure("rate max"), 0u);
    TRecorder::Hook = [](std::uint64_t) { std::this_thread::sleep_for(2ms); };
    ASSERT_EQ(Zav_StartAcquisition(20.0, TRecorder::Callback), 0u);
    ASSERT_TRUE(TRecorder::WaitForBlocks(5));
    ASSERT_EQ(Zav_StopAcquisition(), 0u);
    EXPECT_EQ(TRecorder::InCallback.load(), 0);
    const std::uint64_t count = TRecorder::Count.load();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(TRecorder::Count.load(), count);
}

TEST_F(SimulatorApi, StopFromTheCallbackEndsTheRunWithoutDeadlock)
{
    static std::atomic<TZavStatus> innerStatus{99};
    static std::atomic<bool> stopCalled{false};
    static std::atomic<bool> callbackDone{false};
    innerStatus = 99;
    stopCalled = false;
    callbackDone = false;
    ASSERT_EQ(Configure("rate max"), 0u);
    TRecorder::Hook = [](std::uint64_t Number) {
        if (Number != 2)
            return;
        innerStatus = Zav_StopAcquisition();
        {
            std::lock_guard lock(TRecorder::Mutex);
            stopCalled = true;
        }
        TRecorder::Changed.notify_all();
        std::this_thread::sleep_for(50ms);
        callbackDone = true;
    };
    ASSERT_EQ(Zav_StartAcquisition(20.0, TRecorder::Callback), 0u);
    ASSERT_TRUE(TRecorder::WaitUntil([] { return stopCalled.load(); }));
    EXPECT_EQ(innerStatus.load(), 0u);

    // A stop from outside still waits for the delivery that is finishing.
    EXPECT_EQ(Zav_StopAcquisition(), 0u);
    EXPECT_TRUE(callbackDone.load());
    EXPECT_EQ(TRecorder::Count.load(), 3u);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(TRecorder::Count.load(), 3u);

    // And the library can be started again.
    TRecorder::Reset();
    ASSERT_EQ(Zav_StartAcquisition(20.0, TRecorder::Callback), 0u);
    EXPECT_TRUE(TRecorder::WaitForBlocks(3));
}

TEST_F(SimulatorApi, RestartedRunsDeliverTheSameFirstBlocks)
{
    ASSERT_EQ(Configure("rate max\nopen 7"), 0u);
    const std::vector<TBytes> first = Collect(TRecorder::KeepFirst);
    TRecorder::Reset();
    const std::vector<TBytes> second = Collect(TRecorder::KeepFirst);
    ASSERT_EQ(first.size(), TRecorder::KeepFirst);
    EXPECT_EQ(first, second);
    EXPECT_NE(first[0], first[1]);

    ASSERT_EQ(Configure("rate max\nopen 7\nseed 1"), 0u);
    TRecorder::Reset();
    EXPECT_NE(Collect(TRecorder::KeepFirst), first);
}

void ZAV_CALL ThrowingCallback(const void *, uint32_t)
{
    TRecorder::Count.fetch_add(1);
    throw std::runtime_error("host failure");
}

TEST_F(SimulatorApi, ExceptionFromTheCallbackIsContained)
{
    ASSERT_EQ(Configure("rate max"), 0u);
    ASSERT_EQ(Zav_StartAcquisition(20.0, ThrowingCallback), 0u);
    while (TRecorder::Count.load() < 10)
        std::this_thread::yield();
    EXPECT_EQ(Zav_StopAcquisition(), 0u);
}

TEST_F(SimulatorApi, CallsFromAnotherThreadWhileDelivering)
{
    ASSERT_EQ(Configure("rate max"), 0u);
    std::atomic<bool> odd{false};
    std::thread configurer([&] {
        for (int k = 0; k < 200; ++k) {
            const TZavStatus status = Configure(k % 2 ? "rate max\nopen 1\nblocksize 1040" : "rate 5000");
            Zav_ConfigureBreakDetect(k % 3 ? 0.018 : 0.0, NaN);
            odd = odd || status != 0;
        }
    });
    for (int k = 0; k < 30; ++k) {
        const TZavStatus start = Zav_StartAcquisition(1000.0, TRecorder::Callback);
        EXPECT_TRUE(start == 0 || start == 1) << start;
        std::this_thread::sleep_for(1ms);
        EXPECT_EQ(Zav_StopAcquisition(), 0u);
    }
    configurer.join();
    EXPECT_FALSE(odd.load());
    const std::uint64_t count = TRecorder::Count.load();
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(TRecorder::Count.load(), count);
}

std::atomic<std::uint64_t> ExitCount{0};
void ZAV_CALL CountingCallback(const void *, uint32_t) { ExitCount.fetch_add(1); }

TEST(SimulatorApiExit, ProcessMayExitWhileAcquisitionRuns)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Zav_ConfigureChannels("rate 1000", 9);
            Zav_StartAcquisition(20.0, CountingCallback);
            while (ExitCount.load() < 5)
                std::this_thread::yield();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
