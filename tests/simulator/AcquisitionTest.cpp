// The library through its C interface, as the host program uses it.
#include "zav/Zav.h"

#include "tests/simulator/AllocationCounter.h"
#include "tests/support/BlockBytes.h"
#include "simulator/SignalGenerator.h"

#include <gtest/gtest.h>

#include <array>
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
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr auto Patience = 5s;  // only ever waited out when something is broken

using TBytes = std::vector<unsigned char>;

double ValueAt(const TBytes &Block, int Channel)
{
    return TestBlocks::ElementAt(Block, static_cast<std::size_t>(Channel));
}

// Collects what the library delivers. The callback is a plain C function, so
// the recorder is static; Hook is set only while nothing is delivering.
struct TRecorder {
    static constexpr std::size_t KeepFirst = 4;

    static inline std::mutex Mutex;
    static inline std::condition_variable Changed;
    static inline std::vector<TBytes> First;
    static inline TBytes Latest;
    static inline bool SawNullData = false;
    static inline std::array<std::uint64_t, 128> NaNBlocks{};  // blocks in which channel i was NaN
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
            for (std::size_t i = 0; i < NaNBlocks.size() && 8 * i + 8 <= bytes.size(); ++i)
                NaNBlocks[i] += std::isnan(ValueAt(bytes, static_cast<int>(i))) ? 1 : 0;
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
        NaNBlocks.fill(0);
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

// Seconds since Start on the steady clock.
double SecondsSince(std::chrono::steady_clock::time_point Start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

// Block k is due k / rate after the start and never comes earlier, so the
// count can never exceed rate times the time gone by; a busy machine only
// makes blocks late. Too slow a rate shows as the wait running out.
TEST_F(SimulatorApi, DeliversTheRequestedRate)
{
    constexpr double Rate = 200;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Zav_StartAcquisition(Rate, TRecorder::Callback), 0u);
    EXPECT_TRUE(TRecorder::WaitForBlocks(400)) << "2 s of blocks at the rate asked";
    const std::uint64_t count = TRecorder::Count.load();
    const double seconds = SecondsSince(start);
    ASSERT_EQ(Zav_StopAcquisition(), 0u);
    EXPECT_LE(static_cast<double>(count), Rate * seconds) << "blocks ahead of the schedule after " << seconds << " s";
}

TEST_F(SimulatorApi, ConfiguredRateOverridesTheHostsRate)
{
    constexpr double Rate = 2000;
    ASSERT_EQ(Configure("rate 2000"), 0u);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Zav_StartAcquisition(0.5, TRecorder::Callback), 0u);
    // The host's rate would give the first block after 2 s, the 100th after
    // 200 s.
    EXPECT_TRUE(TRecorder::WaitForBlocks(100));
    const std::uint64_t count = TRecorder::Count.load();
    const double seconds = SecondsSince(start);
    ASSERT_EQ(Zav_StopAcquisition(), 0u);
    EXPECT_LE(static_cast<double>(count), Rate * seconds) << "blocks ahead of the schedule after " << seconds << " s";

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

// Block sizes: none, cut inside channel 0, exactly the channels, a few
// bytes more, two whole elements more, and a large one.
class SimulatorBlockSize : public SimulatorApi, public testing::WithParamInterface<std::uint32_t> {};

TEST_P(SimulatorBlockSize, BlocksHaveExactlyTheConfiguredSize)
{
    // The delivered block is a prefix of the 128 encoded channels followed
    // by 0xFF bytes, the first block of a run being block 0 at time 0.
    ZavSim::TBlockValues values{};
    ZavSim::ComputeBlock(ZavSim::DefaultConfig(), false, 0, 0.0, values);
    TBytes channels(1024);
    ZavSim::EncodeBlock(values, channels.data(), 1024);

    const std::uint32_t size = GetParam();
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

INSTANTIATE_TEST_SUITE_P(Sizes, SimulatorBlockSize, testing::Values(0u, 1u, 7u, 1024u, 1027u, 1040u, 1u << 20),
                         [](const testing::TestParamInfo<std::uint32_t> &Info) {
                             return std::to_string(Info.param) + "Bytes";
                         });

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

struct TDetectCase {
    const char *Name;
    std::vector<double> Thresholds;  // in the order sent; the last one wins
    double Reserved;
    bool NaNExpected;
};

void PrintTo(const TDetectCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class SimulatorBreakDetect : public SimulatorApi, public testing::WithParamInterface<TDetectCase> {};

TEST_P(SimulatorBreakDetect, OpenLeadIsNaNWhileDetectionIsOn)
{
    const TDetectCase &test = GetParam();
    ASSERT_EQ(Configure("open 5 9\nclose 9\nrate max"), 0u);
    for (double threshold : test.Thresholds)
        Zav_ConfigureBreakDetect(threshold, test.Reserved);
    const std::vector<TBytes> blocks = Collect();
    ASSERT_FALSE(blocks.empty());
    for (const TBytes &block : blocks)
        for (int i = 0; i < 128; ++i)
            EXPECT_EQ(std::isnan(ValueAt(block, i)), i == 5 && test.NaNExpected) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Thresholds, SimulatorBreakDetect,
    testing::Values(TDetectCase{"Usual", {0.018}, NaN, true},
                    TDetectCase{"Tiny", {1e-9}, NaN, true},
                    TDetectCase{"ReservedIgnored", {0.018}, 123.0, true},
                    TDetectCase{"Zero", {0.0}, NaN, false},
                    TDetectCase{"Negative", {-1.0}, NaN, false},
                    TDetectCase{"NaN", {NaN}, NaN, false},
                    TDetectCase{"Infinity", {std::numeric_limits<double>::infinity()}, NaN, false},
                    TDetectCase{"OffThenOn", {0.0, 0.018}, NaN, true},
                    TDetectCase{"OnThenOff", {0.018, 0.0}, NaN, false}),
    [](const testing::TestParamInfo<TDetectCase> &Info) { return std::string(Info.param.Name); });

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

// What a callback does while a stop from another thread waits for it.
enum class TMeanwhile {
    Start,                 // starts acquisition again
    StartOnItsOwnThread,   // has a thread of its own start it
    StopItselfThenStart,   // stops its own run, then starts a new one
};

std::string MeanwhileName(const testing::TestParamInfo<TMeanwhile> &Info)
{
    switch (Info.param) {
    case TMeanwhile::Start: return "Start";
    case TMeanwhile::StartOnItsOwnThread: return "StartOnItsOwnThread";
    case TMeanwhile::StopItselfThenStart: return "StopItselfThenStart";
    }
    return "Unknown";
}

void PrintTo(TMeanwhile What, std::ostream *Out)
{
    *Out << MeanwhileName(testing::TestParamInfo<TMeanwhile>(What, 0));
}

class SimulatorStopRace : public SimulatorApi, public testing::WithParamInterface<TMeanwhile> {
protected:
    static inline std::atomic<TMeanwhile> What{TMeanwhile::Start};
    static inline std::atomic<bool> Stopping{false};
    static inline std::atomic<bool> Tried{false};
    static inline std::atomic<TZavStatus> InnerStop{99};
    static inline std::atomic<TZavStatus> Restart{99};

    static TZavStatus StartFromHere()
    {
        if (What != TMeanwhile::StartOnItsOwnThread)
            return Zav_StartAcquisition(20.0, TRecorder::Callback);
        TZavStatus status = 99;
        std::thread([&] { status = Zav_StartAcquisition(20.0, TRecorder::Callback); }).join();
        return status;
    }

    // Runs inside the callback once the test has begun to stop. The delivery
    // stays in progress until the stop has taken the run away (until then a
    // start is refused as "already running"), so the stop is then waiting
    // for this very delivery.
    static void Meanwhile()
    {
        if (!Stopping || Tried.exchange(true))
            return;
        const auto giveUp = std::chrono::steady_clock::now() + Patience;
        TZavStatus status = 1;
        while (status == 1 && std::chrono::steady_clock::now() < giveUp)
            status = StartFromHere();
        if (status == 0 || What != TMeanwhile::StopItselfThenStart) {
            Restart = status;
            return;
        }
        InnerStop = Zav_StopAcquisition();
        Restart = StartFromHere();
    }
};

TEST_P(SimulatorStopRace, StopReturnsOnlyWhenNothingDeliversWhateverTheCallbackDid)
{
    What = GetParam();
    Stopping = false;
    Tried = false;
    InnerStop = 99;
    Restart = 99;
    ASSERT_EQ(Configure("rate max"), 0u);
    TRecorder::Hook = [](std::uint64_t) { Meanwhile(); };
    ASSERT_EQ(Zav_StartAcquisition(20.0, TRecorder::Callback), 0u);
    ASSERT_TRUE(TRecorder::WaitForBlocks(3));

    Stopping = true;
    ASSERT_EQ(Zav_StopAcquisition(), 0u);
    EXPECT_EQ(TRecorder::InCallback.load(), 0);
    const std::uint64_t atStop = TRecorder::Count.load();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(TRecorder::Count.load() - atStop, 0u) << "blocks delivered after the stop returned";

    ASSERT_TRUE(Tried.load());
    EXPECT_EQ(Restart.load(), 7u) << "a start while a stop waits for the callback is refused";
    if (What == TMeanwhile::StopItselfThenStart) {
        EXPECT_EQ(InnerStop.load(), 0u);
    }

    // Nothing was left running, and the library starts again as usual.
    Stopping = false;
    EXPECT_EQ(Zav_StartAcquisition(20.0, TRecorder::Callback), 0u);
    EXPECT_TRUE(TRecorder::WaitForBlocks(atStop + 3));
}

INSTANTIATE_TEST_SUITE_P(Callback, SimulatorStopRace,
                         testing::Values(TMeanwhile::Start, TMeanwhile::StartOnItsOwnThread,
                                         TMeanwhile::StopItselfThenStart),
                         MeanwhileName);

TEST_F(SimulatorApi, BreakDetectChangeAppliesFromTheNextBlock)
{
    // Open lead 0 floats while detection is off and reads NaN while it is
    // on. A block every 250 ms; the threshold is switched on between block 0
    // and block 1, and block 1 must show it.
    constexpr double rate = 4;
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(1 / rate));
    ASSERT_EQ(Configure("open 0\nrate 4"), 0u);
    for (int attempt = 0; attempt < 5; ++attempt) {
        TRecorder::Reset();
        Zav_ConfigureBreakDetect(0, NaN);
        const auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(Zav_StartAcquisition(20.0, TRecorder::Callback), 0u);
        ASSERT_TRUE(TRecorder::WaitForBlocks(1));
        std::this_thread::sleep_for(period / 3);  // well inside the wait for block 1
        Zav_ConfigureBreakDetect(0.018, NaN);
        const auto switched = std::chrono::steady_clock::now();
        ASSERT_TRUE(TRecorder::WaitForBlocks(2));
        ASSERT_EQ(Zav_StopAcquisition(), 0u);

        // Block 1 falls due two periods after the start at the earliest; a
        // machine so busy that the switch came later proves nothing.
        if (switched >= started + 2 * period)
            continue;
        std::lock_guard lock(TRecorder::Mutex);
        ASSERT_GE(TRecorder::First.size(), 2u);
        EXPECT_FALSE(std::isnan(ValueAt(TRecorder::First[0], 0))) << "block 0 came before the switch";
        EXPECT_TRUE(std::isnan(ValueAt(TRecorder::First[1], 0))) << "block 1 did not apply the new threshold";
        return;
    }
    FAIL() << "the threshold could not be switched before block 1 fell due in 5 attempts";
}

TEST_F(SimulatorApi, RateChangeRestartsTheScheduleWithoutABurst)
{
    using TClock = std::chrono::steady_clock;
    static std::mutex timesMutex;
    static std::vector<TClock::time_point> times;
    {
        std::lock_guard lock(timesMutex);
        times.clear();
    }
    TRecorder::Hook = [](std::uint64_t) {
        const auto now = TClock::now();
        std::lock_guard lock(timesMutex);
        times.push_back(now);
    };
    // Two blocks a second; the rate goes up late in the wait for block 1,
    // when under the old schedule hundreds of the new blocks would be due.
    ASSERT_EQ(Configure("rate 2"), 0u);
    ASSERT_EQ(Zav_StartAcquisition(20.0, TRecorder::Callback), 0u);
    ASSERT_TRUE(TRecorder::WaitForBlocks(1));
    std::this_thread::sleep_for(400ms);
    const auto changed = TClock::now();
    ASSERT_EQ(Configure("rate 1000"), 0u);
    EXPECT_TRUE(TRecorder::WaitForBlocks(TRecorder::Count.load() + 50));
    ASSERT_EQ(Zav_StopAcquisition(), 0u);

    // The new schedule starts at the change: block k after it is due k ms
    // later at the earliest. One block of the old schedule may have been on
    // its way at the change.
    std::lock_guard lock(timesMutex);
    std::vector<double> after;  // ms from the change
    for (const TClock::time_point t : times)
        if (t >= changed)
            after.push_back(std::chrono::duration<double, std::milli>(t - changed).count());
    ASSERT_GE(after.size(), 50u);
    int early = 0;
    for (std::size_t k = 1; k <= after.size(); ++k)
        early += after[k - 1] < static_cast<double>(k) - 1 - 0.001 ? 1 : 0;
    EXPECT_EQ(early, 0) << after.size() << " blocks after the change, the 50th at " << after[49]
                        << " ms: delivered ahead of the new schedule";
}

// Statuses of texts the numbers in which are not what they seem.
struct TStatusCase {
    const char *Name;
    const char *Text;
    TZavStatus Status;
};

void PrintTo(const TStatusCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class SimulatorConfigStatus : public SimulatorApi, public testing::WithParamInterface<TStatusCase> {};

TEST_P(SimulatorConfigStatus, NumberSyntaxIsChecked)
{
    EXPECT_EQ(Configure(GetParam().Text), GetParam().Status);
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, SimulatorConfigStatus,
    testing::Values(TStatusCase{"OneSign", "channel 0 offset -5\nchannel 1 offset +5", 0},
                    TStatusCase{"PlusMinus", "channel 0 offset +-5", 0x10000001},
                    TStatusCase{"MinusPlus", "channel 0 offset -+5", 0x10000001},
                    TStatusCase{"TwoPlus", "\nchannel 0 offset ++5", 0x10000002},
                    TStatusCase{"TwoMinus", "channel 0 offset --5", 0x10000001},
                    TStatusCase{"RatePlusMinus", "rate +-5", 0x10000001},
                    TStatusCase{"SignAlone", "channel 0 offset +", 0x10000001}),
    [](const testing::TestParamInfo<TStatusCase> &Info) { return std::string(Info.param.Name); });

// Settings at the edge of the double range: a closed lead delivers a number
// or, where the sum is beyond the range, an infinity; never NaN, which the
// window would show as an open lead.
struct TExtremeCase {
    const char *Name;
    const char *Text;
    double FirstValue;  // channel 0 in block 0, or NaN when any number will do
};

void PrintTo(const TExtremeCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class SimulatorExtremeSettings : public SimulatorApi, public testing::WithParamInterface<TExtremeCase> {};

TEST_P(SimulatorExtremeSettings, ClosedLeadsNeverDeliverNaN)
{
    ASSERT_EQ(Configure(std::string(GetParam().Text) + "\nrate max"), 0u);
    Zav_ConfigureBreakDetect(0.018, NaN);
    // At 20 blocks per second, block 40 stands for 2 s of simulated time.
    const std::vector<TBytes> blocks = Collect(2000);
    ASSERT_FALSE(blocks.empty());
    std::lock_guard lock(TRecorder::Mutex);
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ(TRecorder::NaNBlocks[static_cast<std::size_t>(i)], 0u)
            << "channel " << i << " NaN in " << TRecorder::NaNBlocks[static_cast<std::size_t>(i)] << " of "
            << TRecorder::Count.load() << " blocks";
    if (!std::isnan(GetParam().FirstValue)) {
        EXPECT_EQ(ValueAt(blocks[0], 0), GetParam().FirstValue);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SimulatorExtremeSettings,
    testing::Values(
        TExtremeCase{"TinyPeriod", "channel 0 period 1e-308 amplitude 1 noise 0", NaN},
        TExtremeCase{"SmallestPeriod", "channel all period 4.9e-324", NaN},
        TExtremeCase{"HugePhase", "channel 0 phase -1.7e308 period 1e-300", NaN},
        TExtremeCase{"LargestEverything",
                     "channel all offset 1.7e308 amplitude 1.7e308 noise 1.7e308 period 1e-308 phase 1.7e308", NaN},
        TExtremeCase{"SumBeyondTheRange", "channel 0 offset 1e308 amplitude 1e308 phase 90 noise 0",
                     std::numeric_limits<double>::infinity()},
        TExtremeCase{"NegativeSumBeyondTheRange", "channel 0 offset -1e308 amplitude 1e308 phase 270 noise 0",
                     -std::numeric_limits<double>::infinity()}),
    [](const testing::TestParamInfo<TExtremeCase> &Info) { return std::string(Info.param.Name); });

// A configuration line is read word by word: however long it is, reading it
// takes memory of a fixed size, and a line is refused at the first word that
// cannot belong to a good one.
struct TLongLineCase {
    const char *Name;
    const char *Head;    // once at the start of the line
    const char *Repeat;  // then repeated up to the size
    const char *Tail;    // then once at the end
    TZavStatus Status;
};

void PrintTo(const TLongLineCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class SimulatorLongLine : public SimulatorApi, public testing::WithParamInterface<TLongLineCase> {};

TEST_P(SimulatorLongLine, IsReadInBoundedMemory)
{
    // Gigabytes would show the same; 8 MiB of short words used to take
    // hundreds of megabytes.
    constexpr std::size_t size = 8u << 20;
    constexpr std::size_t bound = 64u << 10;
    const TLongLineCase &test = GetParam();
    std::string body = test.Repeat;
    while (body.size() < size)
        body += body;
    const std::string text = "# a long line follows\n" + (test.Head + body) + test.Tail;

    AllocationCounter::ResetPeak();
    const std::size_t before = AllocationCounter::InUse();
    EXPECT_EQ(Configure(text), test.Status);
    const std::size_t peak = AllocationCounter::Peak() - before;
    EXPECT_LE(peak, bound) << "reading " << text.size() << " bytes took " << peak << " bytes of memory";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SimulatorLongLine,
    testing::Values(
        TLongLineCase{"ShortWordsWithNoKeyword", "", "a ", "", 0x10000002},
        TLongLineCase{"RateWithManyValues", "rate", " 5", "", 0x10000002},
        TLongLineCase{"BadWordAtTheEnd", "open", " 1", " x", 0x10000002},
        TLongLineCase{"ManyLeads", "open", " 1,2", "\nrate 50", 0},
        TLongLineCase{"ManySettings", "channel 0-3", " offset -1.5 noise 0", "", 0},
        TLongLineCase{"LongChannelList", "close 0", ",1-3", "", 0},
        TLongLineCase{"LongNumber", "channel 0 offset 1.", "0", "", 0},
        TLongLineCase{"LongComment", "rate 5 #", "comment ", "", 0}),
    [](const testing::TestParamInfo<TLongLineCase> &Info) { return std::string(Info.param.Name); });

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
