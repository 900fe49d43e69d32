// The delivery routine with a check running, against the routine alone as
// its floor (the least work that delivers the same block): handing the
// block to the check's queue must stay cheap on the library's thread while
// the check's thread folds the blocks in.
#include "bench/BenchPairs.h"
#include "state/ChannelTable.h"
#include "check/Check.h"
#include "state/Clock.h"
#include "tests/support/CountingSink.h"
#include "acquisition/Delivery.h"
#include "tests/support/LiveValues.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>

namespace {

constexpr std::size_t BlockBytes = ChannelCount * sizeof(double);

void BM_DataCallback_Check(benchmark::State &State)
{
    std::array<unsigned char, BlockBytes> block{};
    const auto frames = LiveFrames(1, 20.0, 0);
    for (int i = 0; i < ChannelCount; ++i)
        std::memcpy(block.data() + i * sizeof(double), &frames[0][static_cast<std::size_t>(i)].Latest, sizeof(double));
    TCountingSink sink;
    ResetChannels();
    OpenDelivery(sink);
    TCheck check(ClockNow());
    SetBlockTap(TTapSlot::Check, &check);
    for (auto _ : State) DataCallback(block.data(), BlockBytes);
    SetBlockTap(TTapSlot::Check, nullptr);
    const TCheckStats stats = check.Finish();
    CloseDelivery();
    State.counters["uncounted_share"] =
        static_cast<double>(stats.Stream().Uncounted()) / static_cast<double>(check.Offered());
    State.SetItemsProcessed(State.iterations());
}

} // namespace

BENCHMARK(BM_DataCallback_Check);

ZAV_BENCH_PAIR("DataCallback, check running, beside the routine alone", "BM_DataCallback_Check", "BM_DataCallback", 1.3);
