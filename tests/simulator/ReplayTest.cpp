// Recordings replayed through the library's C interface, as the host uses
// it: recordings made by the real recorder, delivered bit for bit.
#include "zav/Zav.h"

#include "tests/support/BlockBytes.h"
#include "state/Clock.h"
#include "tests/support/ParamNames.h"
#include "recording/Recorder.h"
#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;
using TBytes = std::vector<unsigned char>;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint64_t Missing = 0xFFF8000000000000ull;
constexpr auto Patience = 5s;  // only ever waited out when something is broken

// Every block the library delivers, with the moment it came.
struct TDelivered {
    static inline std::mutex Mutex;
    static inline std::condition_variable Changed;
    static inline std::vector<TBytes> Blocks;
    static inline std::vector<TClock::time_point> Arrivals;

    static void ZAV_CALL Callback(const void *Data, uint32_t Size)
    {
        const auto now = TClock::now();
        TBytes bytes(Size);
        if (Size != 0) std::memcpy(bytes.data(), Data, Size);
        {
            std::lock_guard lock(Mutex);
            Blocks.push_back(std::move(bytes));
            Arrivals.push_back(now);
        }
        Changed.notify_all();
    }

    static bool WaitFor(std::size_t Count)
    {
        std::unique_lock lock(Mutex);
        return Changed.wait_for(lock, Patience, [&] { return Blocks.size() >= Count; });
    }

    // Until the latest block's channel holds Value.
    static bool WaitUntilValue(std::size_t Channel, double Value)
    {
        std::unique_lock lock(Mutex);
        return Changed.wait_for(lock, Patience, [&] {
            return !Blocks.empty() && Blocks.back().size() >= 8 * (Channel + 1) &&
                   TestBlocks::ElementAt(Blocks.back(), Channel) == Value;
        });
    }

    static std::size_t Count()
    {
        std::lock_guard lock(Mutex);
        return Blocks.size();
    }

    static void Reset()
    {
        std::lock_guard lock(Mutex);
        Blocks.clear();
        Arrivals.clear();
    }
};

TZavStatus Configure(const std::string &Text)
{
    return Zav_ConfigureChannels(Text.c_str(), static_cast<uint32_t>(Text.size()));
}

struct TRow {
    double Seconds;
    std::vector<double> Values;  // fewer than 128: a short block
};

// One of each class of double, NaNs with payloads among them.
const std::vector<std::uint64_t> EveryKind = {
    0x0000000000000000, 0x8000000000000000, 0x0000000000000001, 0x800FFFFFFFFFFFFF,
    0x0010000000000000, 0x7FEFFFFFFFFFFFFF, 0xFFEFFFFFFFFFFFFF, 0x7FF0000000000000,
    0xFFF0000000000000, 0x7FF8000000000000, 0xFFF8000000000000, 0x7FF0000000000001,
    0xFFF80000DEADBEEF, std::bit_cast<std::uint64_t>(0.1), std::bit_cast<std::uint64_t>(-1.0 / 3)};

std::vector<double> Kinds(std::size_t Shift)
{
    std::vector<double> values(128);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = std::bit_cast<double>(EveryKind[(i + Shift) % EveryKind.size()]);
    return values;
}

std::vector<double> Constant(double Value)
{
    return std::vector<double>(128, Value);
}

// The recorder's clock reads 0 when the recording begins, so that each
// row's t_s is exactly the time given.
std::int64_t ClockAtZero() noexcept
{
    return 0;
}

void Record(const fs::path &File, const std::vector<TRow> &Rows)
{
    SetClock(ClockAtZero);
    TRecorder recorder(File, {});
    SetClock(nullptr);
    for (std::size_t k = 0; k < Rows.size(); ++k)
        recorder.Offer(k, std::llround(Rows[k].Seconds * 1e9), Rows[k].Values.data(), Rows[k].Values.size());
    ASSERT_EQ(recorder.Finish("operator"), std::nullopt);
}

// The bits a block must hold for a row of the recording: a CSV keeps no NaN
// payload, and channels a short block did not cover are missing.
void ExpectDelivered(const TBytes &Block, const TRow &Row, bool Csv)
{
    ASSERT_EQ(Block.size(), 1024u);
    for (std::size_t i = 0; i < 128; ++i) {
        std::uint64_t expected = Missing;
        if (i < Row.Values.size() && !(Csv && std::isnan(Row.Values[i])))
            expected = std::bit_cast<std::uint64_t>(Row.Values[i]);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(TestBlocks::ElementAt(Block, i)), expected) << "channel " << i;
    }
}

double SecondsBetween(TClock::time_point From, TClock::time_point To)
{
    return std::chrono::duration<double>(To - From).count();
}

class SimulatorReplay : public testing::Test {
protected:
    void SetUp() override { ResetLibrary(); }
    void TearDown() override { ResetLibrary(); }

    static void ResetLibrary()
    {
        EXPECT_EQ(Zav_StopAcquisition(), 0u);
        EXPECT_EQ(Zav_ConfigureChannels(nullptr, 0), 0u);
        TDelivered::Reset();
    }

    // The working folder, where relative names in a replay line are found.
    TScratchDirectory scratch{"zav-replay-"};
};

struct TReplayCase {
    const char *Format;
    const char *Timing;
};

void PrintTo(const TReplayCase &Case, std::ostream *Out)
{
    *Out << Case.Format << ' ' << Case.Timing;
}

class SimulatorReplayOnce : public SimulatorReplay, public testing::WithParamInterface<TReplayCase> {};

// Every row once, as it was recorded, then nothing more while the run goes
// on.
TEST_P(SimulatorReplayOnce, DeliversEveryRowBitForBitThenNothing)
{
    const std::string file = std::string("run.") + GetParam().Format;
    const bool csv = std::string(GetParam().Format) == "csv";
    const std::vector<TRow> rows = {
        {0.01, Kinds(0)}, {0.02, Kinds(5)}, {0.03, {1.5, NaN, -2.5}}, {0.04, {}}, {0.05, Kinds(11)}};
    Record(file, rows);

    ASSERT_EQ(Configure("replay " + file + " " + GetParam().Timing + "\nrate max"), 0u);
    ASSERT_EQ(Zav_StartAcquisition(20.0, TDelivered::Callback), 0u);
    ASSERT_TRUE(TDelivered::WaitFor(rows.size()));
    // Long enough for blocks that should not come to come, at any rate.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(Zav_StartAcquisition(20.0, TDelivered::Callback), 1u) << "the run goes on";
    ASSERT_EQ(Zav_StopAcquisition(), 0u);

    std::lock_guard lock(TDelivered::Mutex);
    ASSERT_EQ(TDelivered::Blocks.size(), rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE("row " + std::to_string(k));
        ExpectDelivered(TDelivered::Blocks[k], rows[k], csv);
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, SimulatorReplayOnce,
                         testing::Values(TReplayCase{"npy", "recorded"}, TReplayCase{"npy", "rate"},
                                         TReplayCase{"csv", "recorded"}, TReplayCase{"csv", "rate"}),
                         [](const auto &Info) { return CaseName(std::string(Info.param.Format) + " at " + Info.param.Timing); });

class SimulatorReplayLoop : public SimulatorReplay, public testing::WithParamInterface<const char *> {};

// At the recorded times a row never comes before its time: row k of pass p
// is due p passes (the last row's time each) and its own time after the
// start. The host's rate, 1000 blocks a second, would bring all at once.
TEST_P(SimulatorReplayLoop, AtRecordedTimesStartsOverAfterTheLastRow)
{
    const std::string file = std::string("run.") + GetParam();
    const std::vector<TRow> rows = {{0.05, Constant(1)}, {0.10, Constant(2)}, {0.30, Constant(3)}};
    Record(file, rows);
    ASSERT_EQ(Configure("replay " + file + " loop"), 0u);

    const auto start = TClock::now();
    ASSERT_EQ(Zav_StartAcquisition(1000.0, TDelivered::Callback), 0u);
    ASSERT_TRUE(TDelivered::WaitFor(3 * rows.size()));
    ASSERT_EQ(Zav_StopAcquisition(), 0u);

    std::lock_guard lock(TDelivered::Mutex);
    for (std::size_t n = 0; n < 3 * rows.size(); ++n) {
        const std::size_t pass = n / rows.size(), k = n % rows.size();
        SCOPED_TRACE("pass " + std::to_string(pass) + ", row " + std::to_string(k));
        ExpectDelivered(TDelivered::Blocks[n], rows[k], false);
        const double due = static_cast<double>(pass) * 0.30 + rows[k].Seconds;
        EXPECT_GE(SecondsBetween(start, TDelivered::Arrivals[n]), due);
    }
}

// At a rate the recorded times do not matter: blocks come at the rate in
// force, never ahead of it, through the rows again and again.
TEST_P(SimulatorReplayLoop, AtTheRateStartsOverAfterTheLastRow)
{
    const std::string file = std::string("run.") + GetParam();
    const std::vector<TRow> rows = {{10, Constant(1)}, {20, Constant(2)}, {3600, Constant(3)}};
    Record(file, rows);
    ASSERT_EQ(Configure("replay " + file + " rate loop\nrate 200"), 0u);

    const auto start = TClock::now();
    ASSERT_EQ(Zav_StartAcquisition(20.0, TDelivered::Callback), 0u);
    ASSERT_TRUE(TDelivered::WaitFor(10));
    ASSERT_EQ(Zav_StopAcquisition(), 0u);

    std::lock_guard lock(TDelivered::Mutex);
    for (std::size_t n = 0; n < 10; ++n) {
        SCOPED_TRACE("block " + std::to_string(n));
        ExpectDelivered(TDelivered::Blocks[n], rows[n % rows.size()], false);
        EXPECT_GE(SecondsBetween(start, TDelivered::Arrivals[n]), static_cast<double>(n + 1) / 200);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, SimulatorReplayLoop, testing::Values("npy", "csv"),
                         [](const auto &Info) { return std::string(Info.param); });

// A recording cut out of a longer one starts late in its t_s: its first row
// does not keep the run waiting that long, the next follow at their pace.
TEST_F(SimulatorReplay, FirstRowWaitsAtMostASecond)
{
    Record("run.npy", {{3600.00, Constant(1)}, {3600.05, Constant(2)}});
    ASSERT_EQ(Configure("replay run.npy"), 0u);
    const auto start = TClock::now();
    ASSERT_EQ(Zav_StartAcquisition(20.0, TDelivered::Callback), 0u);
    ASSERT_TRUE(TDelivered::WaitFor(2));
    ASSERT_EQ(Zav_StopAcquisition(), 0u);
    std::lock_guard lock(TDelivered::Mutex);
    EXPECT_GE(SecondsBetween(start, TDelivered::Arrivals[1]), 1.05);
}

// A stop does not wait for a row due far ahead, nor does a replay that has
// ended keep it waiting.
TEST_F(SimulatorReplay, StopReturnsDuringALongGapAndAfterTheEnd)
{
    Record("run.npy", {{0.01, Constant(1)}, {1e6, Constant(2)}});
    ASSERT_EQ(Configure("replay run.npy"), 0u);
    ASSERT_EQ(Zav_StartAcquisition(20.0, TDelivered::Callback), 0u);
    ASSERT_TRUE(TDelivered::WaitFor(1));
    EXPECT_EQ(Zav_StopAcquisition(), 0u);

    ASSERT_EQ(Configure("replay run.npy rate\nrate max"), 0u);
    ASSERT_EQ(Zav_StartAcquisition(20.0, TDelivered::Callback), 0u);
    ASSERT_TRUE(TDelivered::WaitFor(3));
    EXPECT_EQ(Zav_StopAcquisition(), 0u);
    EXPECT_EQ(TDelivered::Count(), 3u);
}

// Each start replays from the first row; the block size in force applies.
TEST_F(SimulatorReplay, RestartsFromTheFirstRowInBlocksOfTheConfiguredSize)
{
    const std::vector<TRow> rows = {{0.01, Kinds(0)}, {0.02, Kinds(1)}, {0.03, Kinds(2)}};
    Record("run.npy", rows);
    ASSERT_EQ(Configure("replay run.npy rate\nrate max\nblocksize 1027"), 0u);
    for (int start = 0; start < 2; ++start) {
        TDelivered::Reset();
        ASSERT_EQ(Zav_StartAcquisition(20.0, TDelivered::Callback), 0u);
        ASSERT_TRUE(TDelivered::WaitFor(2));
        ASSERT_EQ(Zav_StopAcquisition(), 0u);
        std::lock_guard lock(TDelivered::Mutex);
        for (std::size_t k = 0; k < 2; ++k) {
            const TBytes &block = TDelivered::Blocks[k];
            ASSERT_EQ(block.size(), 1027u);
            EXPECT_EQ(std::vector<unsigned char>(block.begin() + 1024, block.end()), TBytes(3, 0xFF));
            ExpectDelivered(TBytes(block.begin(), block.begin() + 1024), rows[k], false);
        }
    }
}

// A refused configuration changes nothing: the replay goes on; one without
// a replay line brings the generated signals back.
TEST_F(SimulatorReplay, RefusedReplayKeepsTheOneInForce)
{
    Record("run.npy", {{0.01, Constant(7)}});
    ASSERT_EQ(Configure("replay run.npy rate loop\nrate 1000"), 0u);
    ASSERT_EQ(Zav_StartAcquisition(20.0, TDelivered::Callback), 0u);
    ASSERT_TRUE(TDelivered::WaitFor(1));
    EXPECT_EQ(Configure("replay absent.npy rate loop\nrate 1000"), 0x20000001u);
    TDelivered::Reset();
    ASSERT_TRUE(TDelivered::WaitFor(5));
    {
        std::lock_guard lock(TDelivered::Mutex);
        EXPECT_EQ(TestBlocks::ElementAt(TDelivered::Blocks[4], 0), 7.0);
    }

    ASSERT_EQ(Configure("rate 1000\nchannel 0 offset 11 amplitude 0 noise 0"), 0u);
    ASSERT_TRUE(TDelivered::WaitUntilValue(0, 11.0));
    EXPECT_EQ(Zav_StopAcquisition(), 0u);
}

struct TUnreadableCase {
    const char *Name;
    const char *File;    // made in the working folder; a name ending in / is a folder
    std::string Bytes;
    std::string Config;
    TZavStatus Status;
};

void PrintTo(const TUnreadableCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class SimulatorReplayRefused : public SimulatorReplay, public testing::WithParamInterface<TUnreadableCase> {};

// A recording that cannot be replayed is reported with the number of the
// line that names it, and nothing changes.
TEST_P(SimulatorReplayRefused, WithTheLineThatNamesIt)
{
    const TUnreadableCase &test = GetParam();
    const std::string file = test.File;
    if (!file.empty() && file.back() == '/')
        fs::create_directory(file.substr(0, file.size() - 1));
    else if (!file.empty())
        std::ofstream(file, std::ios::binary) << test.Bytes;
    EXPECT_EQ(Configure(test.Config), test.Status);
}

std::string CsvRecording(const std::string &Rows)
{
    std::string header = "block,t_s";
    for (int i = 0; i < 128; ++i) header += ",ch" + std::to_string(i);
    return header + "\n" + Rows;
}

std::string NpyHeader(std::uint64_t Rows)
{
    std::string dict = "{'descr': '<f8', 'fortran_order': False, 'shape': (" + std::to_string(Rows) + ", 130), }";
    dict.resize(128 - 10 - 1, ' ');
    dict += '\n';
    return std::string("\x93NUMPY\x01\x00", 8) + static_cast<char>(dict.size()) + '\0' + dict;
}

INSTANTIATE_TEST_SUITE_P(
    Files, SimulatorReplayRefused,
    testing::Values(
        TUnreadableCase{"no such file", "", "", "replay absent.npy", 0x20000001},
        TUnreadableCase{"no such file on line 12", "", "", std::string(11, '\n') + "replay absent.csv loop", 0x20000012},
        TUnreadableCase{"bad line after it first", "", "", "replay absent.npy\nbogus", 0x10000002},
        TUnreadableCase{"other extension", "run.txt", CsvRecording(""), "replay run.txt", 0x20000001},
        TUnreadableCase{"unfinished recording", "run.npy.partial", NpyHeader(0), "replay run.npy.partial", 0x20000001},
        TUnreadableCase{"folder", "run.npy/", "", "rate 5\nreplay run.npy", 0x20000002},
        TUnreadableCase{"csv of other columns", "run.csv", "block,t_s,ch0\n0,0,1\n", "replay run.csv", 0x20000001},
        TUnreadableCase{"csv with a bad value", "run.csv", CsvRecording("0,0.05,x\n"), "replay run.csv", 0x20000001},
        TUnreadableCase{"csv without rows", "run.csv", CsvRecording(""), "replay run.csv", 0x20000001},
        TUnreadableCase{"npy cut short", "run.npy", NpyHeader(2) + std::string(1500, '\0'), "replay run.npy", 0x20000001},
        TUnreadableCase{"npy without rows", "run.npy", NpyHeader(0), "replay run.npy rate", 0x20000001},
        TUnreadableCase{"npy of another shape", "run.npy", NpyHeader(0).replace(NpyHeader(0).find("130"), 3, "129"), "replay run.npy",
                        0x20000001}),
    [](const auto &Info) { return CaseName(Info.param.Name); });

} // namespace
