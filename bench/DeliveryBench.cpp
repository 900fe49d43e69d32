// The delivery routine per block of 128 doubles, alone and beside a window
// thread that reads the whole table 60 times a second, against its floor:
// the 128 lock round trips it cannot avoid plus copying the block.
#include "bench/BenchPairs.h"
#include "state/ChannelTable.h"
#include "state/ChannelTrace.h"
#include "tests/support/CountingSink.h"
#include "acquisition/Delivery.h"
#include "tests/support/LiveValues.h"

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t BlockBytes = ChannelCount * sizeof(double);
constexpr std::size_t BlockCount = 64;  // a power of two

// Blocks as the simulated library encodes them: little-endian doubles with
// live values, a few different ones so that no two calls in a row agree.
const std::vector<std::array<unsigned char, BlockBytes>> &Blocks()
{
    static const auto blocks = [] {
        std::vector<std::array<unsigned char, BlockBytes>> result(BlockCount);
        const auto frames = LiveFrames(static_cast<int>(BlockCount), 20.0, 0);
        for (std::size_t b = 0; b < BlockCount; ++b)
            for (int i = 0; i < ChannelCount; ++i)
                std::memcpy(result[b].data() + i * sizeof(double), &frames[b][static_cast<std::size_t>(i)].Latest,
                            sizeof(double));
        return result;
    }();
    return blocks;
}

// The window side: takes DataMutex 60 times a second and reads every field
// of every channel, as a refresh does.
class TTableReader {
public:
    TTableReader()
        : thread_([this] {
              using namespace std::chrono;
              auto next = steady_clock::now();
              double sum = 0;
              while (!stop_.load()) {
                  next += microseconds(16667);
                  std::this_thread::sleep_until(next);
                  std::lock_guard lock(DataMutex);
                  for (const TChannelReading &r : Channels) sum += r.Latest + r.Avg16 + r.Avg256;
                  Reads.fetch_add(1);
              }
              benchmark::DoNotOptimize(sum);
          })
    {
    }
    ~TTableReader()
    {
        stop_.store(true);
        thread_.join();
    }
    std::atomic<long> Reads{0};

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Refresh: false leaves one refresh pending all the time, as while deliveries
// outpace the window (the routine then posts nothing); true starts a refresh
// before every block, so that every block posts (as at 20 blocks a second).
void RunDataCallback(benchmark::State &State, bool Refresh)
{
    const auto &blocks = Blocks();
    TCountingSink sink;
    ResetChannels();
    OpenDelivery(sink);
    std::size_t k = 0;
    for (auto _ : State) {
        if (Refresh) BeginRefresh();
        DataCallback(blocks[k++ % BlockCount].data(), BlockBytes);
    }
    CloseDelivery();
    State.SetItemsProcessed(State.iterations());
    State.counters["posts_per_block"] =
        static_cast<double>(sink.Posts.load()) / static_cast<double>(State.iterations());
}

void BM_DataCallback(benchmark::State &State)
{
    RunDataCallback(State, false);
}

void BM_DataCallback_EveryBlockPosts(benchmark::State &State)
{
    RunDataCallback(State, true);
}

void BM_DataCallback_Reader60Hz(benchmark::State &State)
{
    TTableReader reader;
    RunDataCallback(State, false);
    State.counters["reads"] = static_cast<double>(reader.Reads.load());
}

// With the trend of one channel open: that channel's deliveries are also
// recorded, with their time.
void BM_DataCallback_TrendOpen(benchmark::State &State)
{
    TChannelTrace trace;
    SetTrace(17, &trace);
    RunDataCallback(State, false);
    SetTrace(17, nullptr);
}

// 128 uncontended take/release pairs of the same lock and a 1 KiB copy.
void BM_DataCallbackFloor(benchmark::State &State)
{
    const auto &blocks = Blocks();
    alignas(64) unsigned char copy[BlockBytes];
    std::size_t k = 0;
    for (auto _ : State) {
        std::memcpy(copy, blocks[k++ % BlockCount].data(), BlockBytes);
        benchmark::DoNotOptimize(copy);
        for (int i = 0; i < ChannelCount; ++i) {
            DataMutex.lock();
            DataMutex.unlock();
        }
        benchmark::ClobberMemory();
    }
    State.SetItemsProcessed(State.iterations());
}

} // namespace

BENCHMARK(BM_DataCallback);
BENCHMARK(BM_DataCallback_EveryBlockPosts);
BENCHMARK(BM_DataCallback_Reader60Hz);
BENCHMARK(BM_DataCallback_TrendOpen);
BENCHMARK(BM_DataCallbackFloor);

ZAV_BENCH_PAIR("DataCallback, block of 128 doubles, alone", "BM_DataCallback", "BM_DataCallbackFloor", 1.5);
ZAV_BENCH_PAIR("DataCallback, every block posts a refresh", "BM_DataCallback_EveryBlockPosts", "BM_DataCallbackFloor", 1.5);
ZAV_BENCH_PAIR("DataCallback, reader takes the lock at 60 Hz", "BM_DataCallback_Reader60Hz", "BM_DataCallbackFloor", 1.5);
ZAV_BENCH_PAIR("DataCallback, one channel's trend open", "BM_DataCallback_TrendOpen", "BM_DataCallbackFloor", 1.5);
