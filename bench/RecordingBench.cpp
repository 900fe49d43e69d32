// The delivery routine with a recording on, against the same floor as the
// routine alone: handing the block to the recorder's queue must stay cheap
// on the library's thread whatever the writer is doing.
#include "bench/BenchPairs.h"
#include "state/ChannelTable.h"
#include "tests/support/CountingSink.h"
#include "acquisition/Delivery.h"
#include "tests/support/LiveValues.h"
#include "recording/Recorder.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <filesystem>

namespace {

constexpr std::size_t BlockBytes = ChannelCount * sizeof(double);

// Takes the writer's bytes and keeps none, so that what is measured is the
// delivery side and the encoding, not this machine's disk.
class TDiscardSink final : public TRecordSink {
public:
    void Append(const char *, std::size_t) override {}
    void WriteAt(std::uint64_t, const char *, std::size_t) override {}
    void Sync() override {}
    void Truncate(std::uint64_t) override {}
    void Close() override {}
};

void RunRecording(benchmark::State &State, const char *Name)
{
    std::array<unsigned char, BlockBytes> block{};
    const auto frames = LiveFrames(1, 20.0, 0);
    for (int i = 0; i < ChannelCount; ++i)
        std::memcpy(block.data() + i * sizeof(double), &frames[0][static_cast<std::size_t>(i)].Latest, sizeof(double));
    const auto file = std::filesystem::temp_directory_path() / Name;
    TRecorderOptions options;
    options.OpenSink = [](const std::filesystem::path &) { return std::make_unique<TDiscardSink>(); };
    TCountingSink sink;
    ResetChannels();
    OpenDelivery(sink);
    {
        TRecorder recorder(file, {}, options);
        SetBlockTap(TTapSlot::Record, &recorder);
        for (auto _ : State) DataCallback(block.data(), BlockBytes);
        SetBlockTap(TTapSlot::Record, nullptr);
        recorder.Finish("operator");
        const auto counts = recorder.Counts();
        State.counters["dropped_share"] =
            static_cast<double>(counts.Dropped) / static_cast<double>(counts.Written + counts.Dropped);
    }
    CloseDelivery();
    std::filesystem::remove(file);
    std::filesystem::remove(std::filesystem::path(file) += ".json");
    State.SetItemsProcessed(State.iterations());
}

void BM_DataCallback_RecordingNpy(benchmark::State &State) { RunRecording(State, "zav-bench-recording.npy"); }
void BM_DataCallback_RecordingCsv(benchmark::State &State) { RunRecording(State, "zav-bench-recording.csv"); }

} // namespace

BENCHMARK(BM_DataCallback_RecordingNpy);
BENCHMARK(BM_DataCallback_RecordingCsv);

ZAV_BENCH_PAIR("DataCallback, recording to .npy", "BM_DataCallback_RecordingNpy", "BM_DataCallbackFloor", 1.5);
ZAV_BENCH_PAIR("DataCallback, recording to .csv", "BM_DataCallback_RecordingCsv", "BM_DataCallbackFloor", 1.5);
