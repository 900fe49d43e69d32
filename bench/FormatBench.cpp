// The number text per value, beside std::to_chars of the same value (the
// shortest text that reads back exactly, the quickest correct conversion the
// standard library has).
#include "bench/BenchPairs.h"
#include "numbers/FormatReading.h"
#include "tests/support/LiveValues.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr std::size_t ValueCount = 4096;  // a power of two

// What the grid shows during a run: latest values and both averages.
const std::vector<double> &LiveValues()
{
    static const std::vector<double> values = [] {
        std::vector<double> result;
        for (const TChannelFrame &frame : LiveFrames(static_cast<int>(ValueCount / 128 / 3 + 1), 20.0))
            for (const TChannelReading &r : frame) {
                result.push_back(r.Latest);
                result.push_back(r.Avg16);
                result.push_back(r.Avg256);
            }
        result.resize(ValueCount);
        return result;
    }();
    return values;
}

// Magnitudes from 1E-3 to 1E22, both signs: fixed-point and scientific texts.
const std::vector<double> &WideValues()
{
    static const std::vector<double> values = [] {
        std::mt19937_64 random(20240601);
        std::uniform_real_distribution<double> exponent(-3.0, 22.0);
        std::vector<double> result(ValueCount);
        for (double &v : result) v = std::pow(10.0, exponent(random)) * (random() % 2 ? -1 : 1);
        return result;
    }();
    return values;
}

void RunFormatReading(benchmark::State &State, const std::vector<double> &Values)
{
    std::size_t k = 0;
    for (auto _ : State) {
        std::string text = FormatReading(Values[k++ % ValueCount], ".");
        benchmark::DoNotOptimize(text.data());
    }
    State.SetItemsProcessed(State.iterations());
}

void RunToChars(benchmark::State &State, const std::vector<double> &Values)
{
    std::size_t k = 0;
    char buffer[64];
    for (auto _ : State) {
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, Values[k++ % ValueCount]);
        benchmark::DoNotOptimize(result.ptr);
        benchmark::ClobberMemory();
    }
    State.SetItemsProcessed(State.iterations());
}

void BM_FormatReading_Live(benchmark::State &State) { RunFormatReading(State, LiveValues()); }
void BM_ToChars_Live(benchmark::State &State) { RunToChars(State, LiveValues()); }
void BM_FormatReading_Wide(benchmark::State &State) { RunFormatReading(State, WideValues()); }
void BM_ToChars_Wide(benchmark::State &State) { RunToChars(State, WideValues()); }

// The one-argument form reads the user's separator on every call.
void BM_FormatReading_LiveReadingSeparator(benchmark::State &State)
{
    const auto &values = LiveValues();
    std::size_t k = 0;
    for (auto _ : State) {
        std::string text = FormatReading(values[k++ % ValueCount]);
        benchmark::DoNotOptimize(text.data());
    }
    State.SetItemsProcessed(State.iterations());
}

} // namespace

BENCHMARK(BM_FormatReading_Live);
BENCHMARK(BM_ToChars_Live);
BENCHMARK(BM_FormatReading_Wide);
BENCHMARK(BM_ToChars_Wide);
BENCHMARK(BM_FormatReading_LiveReadingSeparator);

ZAV_BENCH_PAIR("FormatReading per value, live values", "BM_FormatReading_Live", "BM_ToChars_Live");
ZAV_BENCH_PAIR("FormatReading per value, 1E-3 to 1E22", "BM_FormatReading_Wide", "BM_ToChars_Wide");
ZAV_BENCH_PAIR("FormatReading reading the separator each call, live values",
               "BM_FormatReading_LiveReadingSeparator", "BM_ToChars_Live");
