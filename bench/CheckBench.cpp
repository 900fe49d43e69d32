// The delivery routine with a check running, against the routine alone as
// its floor (the least work that delivers the same block): handing the
// block to the check's queue must stay cheap on the library's thread while
// the check's thread folds the blocks in.
#include "bench/BenchPairs.h"
#include "state/ChannelTable.h"
#include "check/Check.h"
#include "check/CheckStats.h"
#include "check/PairStats.h"
#include "check/Spectra.h"
#include "state/Clock.h"
#include "tests/support/CountingSink.h"
#include "acquisition/Delivery.h"
#include "tests/support/LiveValues.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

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

// The fold of the statistics as it was before it covered the whole range of
// a double (values less the first one, scaled by its power of two; plain
// Welford on the intervals), kept to be measured beside today's in the
// same run.
class TFoldBefore {
public:
    void Add(double Seconds, const double *Values, std::size_t Count) noexcept
    {
        const std::size_t covered = std::min<std::size_t>(Count, ChannelCount);
        std::uint64_t count = 0;
        double reciprocal = 1;
        for (std::size_t i = 0; i < covered; ++i) {
            const std::uint64_t next = channels_[i].Count + 1;
            if (next != count) {
                count = next;
                reciprocal = 1.0 / static_cast<double>(count);
            }
            channels_[i].Add(Seconds, Values[i], reciprocal);
        }
        for (std::size_t i = covered; i < ChannelCount; ++i) channels_[i].Add(Seconds, std::nan(""), 1);
        if (blocks_ > 0) {
            const double interval = Seconds - last_;
            gap_ = std::max(gap_, interval);
            const double delta = interval - intervalMean_;
            intervalMean_ += delta / static_cast<double>(blocks_);
            intervalM2_ += delta * (interval - intervalMean_);
        }
        last_ = Seconds;
        ++blocks_;
    }
    double Checksum() const
    {
        double sum = intervalM2_;
        for (const TChannel &c : channels_) sum += c.Mean + c.M2 + c.LongestRun;
        return sum;
    }

private:
    struct TChannel {
        std::uint64_t Blocks = 0, Missing = 0, Infinite = 0, Count = 0;
        double Shift = 0, Scale = 1, Mean = 0, M2 = 0, Min = 0, Max = 0;
        bool InRun = false;
        double RunValue = 0, RunStart = 0, LongestRun = 0;

        void Add(double Seconds, double Value, double Reciprocal) noexcept
        {
            ++Blocks;
            if (!std::isfinite(Value)) {
                if (std::isnan(Value))
                    ++Missing;
                else
                    ++Infinite;
                InRun = false;
                return;
            }
            ++Count;
            if (Count == 1) {
                Shift = Value;
                Scale = Value == 0 ? 1.0 : std::ldexp(1.0, -std::clamp(std::ilogb(Value), -1000, 1000));
            }
            const double shifted = (Value - Shift) * Scale;
            const double delta = shifted - Mean;
            Mean += delta * Reciprocal;
            M2 += delta * (shifted - Mean);
            if (Count == 1) {
                Min = Max = Value;
            } else {
                Min = std::min(Min, Value);
                Max = std::max(Max, Value);
            }
            if (!InRun || Value != RunValue) {
                InRun = true;
                RunValue = Value;
                RunStart = Seconds;
            }
            LongestRun = std::max(LongestRun, Seconds - RunStart);
        }
    };
    std::array<TChannel, ChannelCount> channels_{};
    std::uint64_t blocks_ = 0;
    double last_ = 0, gap_ = 0, intervalMean_ = 0, intervalM2_ = 0;
};

// 4096 blocks of 128 noisy readings around offsets from 1e-3 to 1e6, as a
// device delivers them, 20 a second.
const std::vector<std::array<double, ChannelCount>> &FoldBlocks()
{
    static const auto blocks = [] {
        std::vector<std::array<double, ChannelCount>> out(4096);
        std::mt19937_64 random(1);
        std::normal_distribution<double> noise(0.0, 1.0);
        for (auto &block : out)
            for (int i = 0; i < ChannelCount; ++i)
                block[static_cast<std::size_t>(i)] = std::pow(10.0, i % 10 - 3) * (1 + 1e-3 * noise(random));
        return out;
    }();
    return blocks;
}

template <class TFold>
void FoldAll(benchmark::State &State)
{
    const auto &blocks = FoldBlocks();
    for (auto _ : State) {
        TFold fold;
        for (std::size_t k = 0; k < blocks.size(); ++k)
            fold.Add(static_cast<double>(k) * 0.05, blocks[k].data(), ChannelCount, false);
        benchmark::DoNotOptimize(fold);
    }
    State.SetItemsProcessed(State.iterations() * static_cast<std::int64_t>(blocks.size()));
}

struct TFoldBeforeAdapter : TFoldBefore {
    void Add(double Seconds, const double *Values, std::size_t Count, bool) noexcept
    {
        TFoldBefore::Add(Seconds, Values, Count);
    }
};

// Each channel's own statistics and the stream's, without the pairs and
// the spectra: the check as it was before it looked across channels and in
// frequency, the floor of the fold with everything.
class TOwnFold {
public:
    void Add(double Seconds, const double *Values, std::size_t Count, bool Short) noexcept
    {
        const std::size_t covered = std::min<std::size_t>(Count, ChannelCount);
        std::uint64_t count = 0;
        double reciprocal = 1;
        for (std::size_t i = 0; i < covered; ++i) {
            const std::uint64_t next = channels_[i].Values() + 1;
            if (next != count) {
                count = next;
                reciprocal = 1.0 / static_cast<double>(count);
            }
            channels_[i].Add(Seconds, Values[i], reciprocal);
        }
        for (std::size_t i = covered; i < ChannelCount; ++i) channels_[i].Add(Seconds, std::nan(""));
        stream_.Add(Seconds, Short);
    }

private:
    std::array<TChannelStats, ChannelCount> channels_{};
    TStreamStats stream_;
};

// A block of 128 channels folded into the statistics on the check's thread:
// every statistic, the own ones alone, and the fold before the own ones
// covered a double's whole range.
void BM_CheckFold(benchmark::State &State) { FoldAll<TCheckStats>(State); }
void BM_CheckFold_Own(benchmark::State &State) { FoldAll<TOwnFold>(State); }
void BM_CheckFold_Before(benchmark::State &State) { FoldAll<TFoldBeforeAdapter>(State); }

// The spectra's share of a block: a copy into the ring, and every 128
// blocks the transforms of 128 segments of 256.
void BM_SpectraFold(benchmark::State &State)
{
    const auto &blocks = FoldBlocks();
    for (auto _ : State) {
        TSpectra spectra;
        for (const auto &block : blocks) spectra.Add(block.data());
        benchmark::DoNotOptimize(spectra);
    }
    State.SetItemsProcessed(State.iterations() * static_cast<std::int64_t>(blocks.size()));
}

// The same blocks through today's statistics and the pair statistics beside
// them, as the check's thread would fold them. The argument is the batch:
// 1 folds every block into every pair on its own (pairwise Welford), more
// folds that many at a time with one matrix product. Blocks: every channel
// covered, or (Gapped) channels 100 and up never covered and a value
// missing every 50th block, as a smaller device and a flaky channel give.
void FoldWithPairs(benchmark::State &State, bool Gapped)
{
    auto blocks = FoldBlocks();
    if (Gapped)
        for (std::size_t k = 0; k < blocks.size(); ++k) {
            for (std::size_t i = 100; i < blocks[k].size(); ++i) blocks[k][i] = std::nan("");
            if (k % 50 == 7) blocks[k][k % 100] = std::nan("");
        }
    const auto batch = static_cast<int>(State.range(0));
    for (auto _ : State) {
        TOwnFold fold;
        TPairStats pairs(batch);
        for (std::size_t k = 0; k < blocks.size(); ++k) {
            fold.Add(static_cast<double>(k) * 0.05, blocks[k].data(), ChannelCount, false);
            pairs.Add(blocks[k].data());
        }
        benchmark::DoNotOptimize(fold);
        benchmark::DoNotOptimize(pairs);
    }
    State.SetItemsProcessed(State.iterations() * static_cast<std::int64_t>(blocks.size()));
    State.SetLabel(Eigen::SimdInstructionSetsInUse());
}

void BM_CheckFold_Pairs(benchmark::State &State) { FoldWithPairs(State, false); }
void BM_CheckFold_PairsGapped(benchmark::State &State) { FoldWithPairs(State, true); }

// Every channel's closest partner, read from the pair statistics of the
// blocks above with a batch half full: what a snapshot of the check adds
// when its pairs are shown.
void BM_PairSummary(benchmark::State &State)
{
    const auto &blocks = FoldBlocks();
    TPairStats pairs;
    const std::size_t count = blocks.size() - TPairStats::DefaultBatchBlocks / 2;
    for (std::size_t k = 0; k < count; ++k) pairs.Add(blocks[k].data());
    for (auto _ : State) benchmark::DoNotOptimize(pairs.Summary());
}

// A copy of the pair statistics, as every snapshot of the check takes.
void BM_PairCopy(benchmark::State &State)
{
    TPairStats pairs;
    for (auto _ : State) {
        TPairStats copy = pairs;
        benchmark::DoNotOptimize(copy);
    }
}

} // namespace

BENCHMARK(BM_DataCallback_Check);
BENCHMARK(BM_CheckFold);
BENCHMARK(BM_CheckFold_Own);
BENCHMARK(BM_CheckFold_Before);
BENCHMARK(BM_SpectraFold);
ZAV_BENCH_PAIR("Check's fold of a block, over a double's whole range, beside the fold before it",
               "BM_CheckFold_Own", "BM_CheckFold_Before", 1.3);
// What the check takes in flat out is what its thread folds: with every
// statistic, at least 0.8 of the blocks a second of the own ones alone
// would be a ratio of at most 1.25.
ZAV_BENCH_PAIR("Check's fold with every statistic (pairs, spectra), beside the own statistics alone",
               "BM_CheckFold", "BM_CheckFold_Own", 1.25);

// No goal yet: the figure the check's thread pays for the spectra.
ZAV_BENCH_PAIR("Spectra's share of a block (a copy; 128 transforms every 128 blocks), beside the check's fold",
               "BM_SpectraFold", "BM_CheckFold_Own");
BENCHMARK(BM_CheckFold_Pairs)->Arg(1)->Arg(32)->Arg(64)->Arg(128);
BENCHMARK(BM_CheckFold_PairsGapped)->Arg(1)->Arg(64);
BENCHMARK(BM_PairSummary);
BENCHMARK(BM_PairCopy);

ZAV_BENCH_PAIR("Check's fold of a block with the pair statistics, beside the fold alone", "BM_CheckFold_Pairs/64",
               "BM_CheckFold_Own", 12);
ZAV_BENCH_PAIR("Pair statistics a batch of 64 blocks at a time, beside one block at a time", "BM_CheckFold_Pairs/64",
               "BM_CheckFold_Pairs/1", 0.2);

ZAV_BENCH_PAIR("DataCallback, check running, beside the routine alone", "BM_DataCallback_Check", "BM_DataCallback", 1.3);
