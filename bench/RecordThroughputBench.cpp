// The recorder on the simulated library, each run beside its floor in the
// same process: the CPU a recording adds at 20 blocks a second, whether
// .csv keeps up with 10,000 blocks a second and .npy with 100,000, and flat
// out with .npy, whether delivery keeps at least half its pace without a
// recording and every delivered block is written or counted.
//
//   record_bench [--seconds=N] [--table=FILE]
#include "state/ChannelTable.h"
#include "acquisition/Delivery.h"
#include "recording/Recorder.h"
#include "acquisition/RunControl.h"
#include "acquisition/StreamHealth.h"
#include "zav/Zav.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// OpenDelivery needs a sink to notify. This one ignores the notice, so no drawing enters the
// figures of the recorded runs or of their floors.
class TNoWindow final : public TDataReadySink {
public:
    void PostDataReady() override {}
};

// Adds user and system time of all threads of the process, so the library's, the feeder's and the
// recorder's work all count. The value runs from process start, so only the difference of two
// readings means anything; 2 s and 500,000 us read as 2.5.
double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Counts stays empty for a run without a recorder, which is how Row tells a floor from a
// recording. Rate and CpuShare divide by Seconds, so they hold only once Finished has filled it.
// CpuShare is in cores: 0.5 is half a core, and several busy threads can take it above 1.
struct TRun {
    double Seconds = 0, CpuSeconds = 0;
    std::uint64_t Delivered = 0;
    std::optional<TRecordCounts> Counts;
    double Rate() const { return static_cast<double>(Delivered) / Seconds; }
    double CpuShare() const { return CpuSeconds / Seconds; }
};

// What a run delivered and recorded, once its deliveries have ended.
TRun Finished(TRecorder *Recorder, std::chrono::steady_clock::time_point Start, double CpuBefore)
{
    TRun run;
    run.Delivered = TStreamHealthMeter().Sample().Blocks;
    if (Recorder) {
        // Finish comes before the clock and the CPU are read, so the time the recorder needs to
        // complete its file is charged to the run. 1,000,000 blocks delivered in 10 s with 0.5 s
        // of finishing give a rate of about 95,238 a second, not 100,000. Counts are read after
        // Finish, when the totals no longer move.
        Recorder->Finish("operator");
        run.Counts = Recorder->Counts();
    }
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    run.CpuSeconds = ProcessCpuSeconds() - CpuBefore;
    return run;
}

// One run of the simulated library at Rate ("max" for flat out), recorded
// to File when one is given.
TRun Run(const std::string &Rate, double Seconds, const std::optional<fs::path> &File)
{
    const std::string config = "rate " + Rate + "\n";
    Zav_ConfigureChannels(config.c_str(), static_cast<std::uint32_t>(config.size()));
    std::unique_ptr<TRecorder> recorder;
    // Built before the CPU and clock readings, so the cost of setting up the recorder stays out of
    // the run. The tap gets only a raw pointer, so the recorder has to outlive its time in the
    // slot.
    if (File) recorder = std::make_unique<TRecorder>(*File, TRecordingInfo{});
    TNoWindow window;
    OpenDelivery(window);
    const double cpuBefore = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    // Without a file recorder.get() is null, the same value that empties the slot after a run, so
    // the floor takes the same path with no tap set.
    StartAcquisition([&] { SetBlockTap(TTapSlot::Record, recorder.get()); });
    std::this_thread::sleep_for(std::chrono::duration<double>(Seconds));
    // Stop first, then take the tap away, then close. If the tap went while blocks still arrived,
    // those would count as delivered but be neither written nor dropped, and the sums in the table
    // would fall short.
    Zav_StopAcquisition();
    SetBlockTap(TTapSlot::Record, nullptr);
    CloseDelivery();
    return Finished(recorder.get(), start, cpuBefore);
}

// The same without the library: a thread of the bench hands ready-made
// blocks to DataCallback at Rate blocks a second (0: back to back), so that
// rates beyond what the simulated library computes on this machine can be
// asked for.
TRun Feed(double Rate, double Seconds, const std::optional<fs::path> &File)
{
    std::vector<unsigned char> block(ChannelCount * sizeof(double));
    for (int i = 0; i < ChannelCount; ++i) {
        // Channel 0 holds 100.0, channel 1 100.25, channel 2 100.5. The block is built once and
        // sent unchanged, so the feeder spends next to nothing on making data.
        const double value = 100.0 + i * 0.25;
        std::memcpy(block.data() + i * sizeof(double), &value, sizeof value);
    }
    std::unique_ptr<TRecorder> recorder;
    if (File) recorder = std::make_unique<TRecorder>(*File, TRecordingInfo{});
    TNoWindow window;
    OpenDelivery(window);
    // Finished takes Delivered from the stream health counters, and this path does not go through
    // StartAcquisition. Without the reset here, blocks of an earlier run could be counted again.
    ResetStreamHealth();
    SetBlockTap(TTapSlot::Record, recorder.get());
    const double cpuBefore = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(Seconds));
    // The end is tested only between batches, so the last batch is sent whole and the run may pass
    // Seconds slightly. The rate stays right, as Finished divides by the time that really went by.
    std::thread feeder([&] {
        std::uint64_t sent = 0;
        for (auto now = start; now < end; now = std::chrono::steady_clock::now()) {
            // In batches of 100, each when it falls due.
            if (Rate > 0) {
                // The due time is worked out from the start and the number sent, not from the
                // previous batch, so delays do not add up. At 10,000 a second the batch after
                // 5,000 blocks is due at 0.5 s; if the thread wakes late, the following batches go
                // out without sleeping until it has caught up.
                const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double>(static_cast<double>(sent) / Rate));
                if (due > now) std::this_thread::sleep_until(due);
            }
            for (int k = 0; k < 100; ++k) DataCallback(block.data(), static_cast<std::uint32_t>(block.size()));
            sent += 100;
        }
    });
    // After the join no DataCallback can be running, so the tap can be cleared without losing a
    // block from the counts.
    feeder.join();
    SetBlockTap(TTapSlot::Record, nullptr);
    CloseDelivery();
    return Finished(recorder.get(), start, cpuBefore);
}

std::string Format(const char *Pattern, double Value)
{
    char text[64];
    std::snprintf(text, sizeof text, Pattern, Value);
    return text;
}

// Builds one line of the eight-column table in main. The four dashes of an unrecorded run stand
// for written, dropped, the sum check and MB, so a column added to one branch must be added to the
// other and to the header.
std::string Row(const std::string &What, const TRun &Run)
{
    std::ostringstream row;
    row << "| " << What << " | " << Format("%.0f", Run.Rate()) << " | " << Run.Delivered << " | ";
    if (Run.Counts) {
        const bool whole = Run.Counts->Written + Run.Counts->Dropped == Run.Delivered;
        row << Run.Counts->Written << " | " << Run.Counts->Dropped << " | " << (whole ? "yes" : "NO") << " | "
            << Format("%.1f", static_cast<double>(Run.Counts->Bytes) / 1e6);
    } else {
        row << "- | - | - | -";
    }
    row << " | " << Format("%.2f%%", Run.CpuShare() * 100) << " |";
    return row.str();
}

// Reads Counts without testing it, so it takes recorded runs only. The verdict is the caller's;
// the row just prints it beside the numbers.
std::string Goal(const std::string &What, const TRun &Run, bool Met)
{
    std::ostringstream row;
    row << "| " << What << " | " << Run.Counts->Written << " of " << Run.Delivered << " delivered ("
        << Format("%.0f", Run.Rate()) << " blocks/s) | " << (Met ? "met" : "NOT met") << " |\n";
    return row.str();
}

// The verdict uses the exact quotient, not the printed one: 60,000 against 100,000 is 0.60 and
// met, while 0.496 prints as 0.50 and is not met. Floor must have delivered blocks, or the
// division has no meaning.
std::string Share(const std::string &What, const TRun &Run, const TRun &Floor)
{
    const double share = Run.Rate() / Floor.Rate();
    return "| " + What + " | " + Format("%.0f", Run.Rate()) + " against " + Format("%.0f", Floor.Rate()) +
           " blocks/s: " + Format("%.2f", share) + " | " + (share >= 0.5 ? "met" : "NOT met") + " |\n";
}

// Drops are allowed here, unlike in noneDropped: 900 written and 100 dropped of 1,000 delivered is
// met, 900 and 99 is not. Needs a recorded run.
std::string Whole(const std::string &What, const TRun &Run)
{
    const std::uint64_t sum = Run.Counts->Written + Run.Counts->Dropped;
    return "| " + What + " | " + std::to_string(Run.Counts->Written) + " + " + std::to_string(Run.Counts->Dropped) +
           " = " + std::to_string(sum) + ", delivered " + std::to_string(Run.Delivered) + " | " +
           (sum == Run.Delivered ? "met" : "NOT met") + " |\n";
}

} // namespace

int main(int argc, char **argv)
{
    double seconds = 10;
    std::string tableFile;
    for (int i = 1; i < argc; ++i) {
        // 10 and 8 are the lengths of the two prefixes, so the value starts right behind the
        // equals sign.
        if (std::strncmp(argv[i], "--seconds=", 10) == 0) seconds = std::atof(argv[i] + 10);
        else if (std::strncmp(argv[i], "--table=", 8) == 0) tableFile = argv[i] + 8;
        else {
            std::fprintf(stderr, "usage: record_bench [--seconds=N] [--table=FILE]\n");
            return 2;
        }
    }
    // The process id keeps benches running at the same time out of each other's files.
    const fs::path folder = fs::temp_directory_path() / ("zav-record-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);

    std::fprintf(stderr, "recording bench: %g s per run\n", seconds);
    // Eleven runs follow one after another, about 110 s at the default length. They must not
    // overlap, since the CPU reading covers the whole process. The files of the fast runs are
    // deleted as soon as they are measured, so that they do not pile up on the disk.
    const TRun idle20 = Run("20", seconds, std::nullopt);
    const TRun csv20 = Run("20", seconds, folder / "slow.csv");
    const TRun npy20 = Run("20", seconds, folder / "slow.npy");
    const TRun csv10k = Run("10000", seconds, folder / "fast.csv");
    fs::remove(folder / "fast.csv");
    const TRun npy100k = Run("100000", seconds, folder / "fast.npy");
    fs::remove(folder / "fast.npy");
    const TRun floorMax = Run("max", seconds, std::nullopt);
    const TRun npyMax = Run("max", seconds, folder / "max.npy");
    fs::remove(folder / "max.npy");
    const TRun fedCsv10k = Feed(10000, seconds, folder / "fed.csv");
    fs::remove(folder / "fed.csv");
    const TRun fedNpy100k = Feed(100000, seconds, folder / "fed.npy");
    fs::remove(folder / "fed.npy");
    const TRun fedFloorMax = Feed(0, seconds, std::nullopt);
    const TRun fedNpyMax = Feed(0, seconds, folder / "fedmax.npy");
    fs::remove_all(folder);

    // Asks for Written equal to Delivered as well as no drops, so a block missing from both counts
    // also fails the goal.
    const auto noneDropped = [](const TRun &r) {
        return r.Counts && r.Counts->Dropped == 0 && r.Counts->Written == r.Delivered;
    };
    // The dearer of the two formats is set against the floor. With 1.5% for .csv, 1.2% for .npy
    // and 0.9% idle it is +0.60%, which is met. Noise can make it negative, hence the sign in the
    // output.
    const double added20 = std::max(csv20.CpuShare(), npy20.CpuShare()) - idle20.CpuShare();
    std::ostringstream table;
    table << "| Run | Blocks/s delivered | Delivered | Written | Dropped | Written + dropped = delivered | MB | CPU (process, % of a core) |\n"
          << "|---|---|---|---|---|---|---|---|\n"
          << Row("20 blocks/s, no recording (floor)", idle20) << '\n'
          << Row("20 blocks/s, .csv", csv20) << '\n'
          << Row("20 blocks/s, .npy", npy20) << '\n'
          << Row("10,000 blocks/s, .csv", csv10k) << '\n'
          << Row("100,000 blocks/s, .npy", npy100k) << '\n'
          << Row("flat out, no recording (floor)", floorMax) << '\n'
          << Row("flat out, .npy", npyMax) << '\n'
          << Row("ready-made blocks, 10,000/s, .csv", fedCsv10k) << '\n'
          << Row("ready-made blocks, 100,000/s, .npy", fedNpy100k) << '\n'
          << Row("ready-made blocks, flat out, no recording (floor)", fedFloorMax) << '\n'
          << Row("ready-made blocks, flat out, .npy", fedNpyMax) << "\n\n"
          << "| Goal | Measured | |\n|---|---|---|\n"
          << "| recording at 20 blocks/s adds < 1% of a core | " << Format("%+.2f%%", added20 * 100) << " | "
          << (added20 < 0.01 ? "met" : "NOT met") << " |\n"
          << Goal(".csv at 10,000 blocks/s: every block written", csv10k, noneDropped(csv10k))
          << Goal(".csv at 10,000 blocks/s, ready-made blocks", fedCsv10k, noneDropped(fedCsv10k))
          << Goal(".npy at 100,000 blocks/s: every block written", npy100k, noneDropped(npy100k))
          << Goal(".npy at 100,000 blocks/s, ready-made blocks", fedNpy100k, noneDropped(fedNpy100k))
          << Share("flat out .npy: delivery ≥ half the no-window floor", npyMax, floorMax)
          << Share("flat out .npy, ready-made blocks: delivery ≥ half the floor", fedNpyMax, fedFloorMax)
          << Whole("flat out .npy: written + dropped = delivered", npyMax)
          << Whole("flat out .npy, ready-made blocks: written + dropped = delivered", fedNpyMax);
    // The table is built in memory first, so that the screen and the file get the same text. A
    // goal that is not met shows only there; the exit code is still 0.
    std::fputs(table.str().c_str(), stdout);
    if (!tableFile.empty()) std::ofstream(tableFile) << table.str();
    return 0;
}
