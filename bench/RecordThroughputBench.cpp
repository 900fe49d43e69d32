// The recorder on the simulated library, each run beside its floor in the
// same process: the CPU a recording adds at 20 blocks a second, whether
// .csv keeps up with 10,000 blocks a second and .npy with 100,000, and flat
// out with .npy, whether delivery keeps at least half its pace without a
// recording and every delivered block is written or counted.
//
//   record_bench [--seconds=N] [--table=FILE]
#include "ChannelTable.h"
#include "Delivery.h"
#include "Recorder.h"
#include "RunControl.h"
#include "StreamHealth.h"
#include "Zav.h"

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

#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class TNoWindow final : public TDataReadySink {
public:
    void PostDataReady() override {}
};

double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

struct TRun {
    double Seconds = 0, CpuSeconds = 0;
    std::uint64_t Delivered = 0;
    std::optional<TRecordCounts> Counts;
    double Rate() const { return static_cast<double>(Delivered) / Seconds; }
    double CpuShare() const { return CpuSeconds / Seconds; }
};

// One run of the simulated library at Rate ("max" for flat out), recorded
// to File when one is given.
TRun Run(const std::string &Rate, double Seconds, const std::optional<fs::path> &File)
{
    const std::string config = "rate " + Rate + "\n";
    Zav_ConfigureChannels(config.c_str(), static_cast<std::uint32_t>(config.size()));
    std::unique_ptr<TRecorder> recorder;
    if (File) recorder = std::make_unique<TRecorder>(*File, TRecordingInfo{});
    TNoWindow window;
    OpenDelivery(window);
    TRun run;
    const double cpuBefore = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    StartAcquisition([&] { SetRecorder(recorder.get()); });
    std::this_thread::sleep_for(std::chrono::duration<double>(Seconds));
    Zav_StopAcquisition();
    SetRecorder(nullptr);
    CloseDelivery();
    run.Delivered = TStreamHealthMeter().Sample().Blocks;
    if (recorder) {
        recorder->Finish("operator");
        run.Counts = recorder->Counts();
    }
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.CpuSeconds = ProcessCpuSeconds() - cpuBefore;
    return run;
}

std::string Format(const char *Pattern, double Value)
{
    char text[64];
    std::snprintf(text, sizeof text, Pattern, Value);
    return text;
}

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

} // namespace

int main(int argc, char **argv)
{
    double seconds = 10;
    std::string tableFile;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0) seconds = std::atof(argv[i] + 10);
        else if (std::strncmp(argv[i], "--table=", 8) == 0) tableFile = argv[i] + 8;
        else {
            std::fprintf(stderr, "usage: record_bench [--seconds=N] [--table=FILE]\n");
            return 2;
        }
    }
    const fs::path folder = fs::temp_directory_path() / ("zav-record-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);

    std::fprintf(stderr, "recording bench: %g s per run\n", seconds);
    const TRun idle20 = Run("20", seconds, std::nullopt);
    const TRun csv20 = Run("20", seconds, folder / "slow.csv");
    const TRun npy20 = Run("20", seconds, folder / "slow.npy");
    const TRun csv10k = Run("10000", seconds, folder / "fast.csv");
    fs::remove(folder / "fast.csv");
    const TRun npy100k = Run("100000", seconds, folder / "fast.npy");
    fs::remove(folder / "fast.npy");
    const TRun floorMax = Run("max", seconds, std::nullopt);
    const TRun npyMax = Run("max", seconds, folder / "max.npy");
    fs::remove_all(folder);

    const auto noneDropped = [](const TRun &r) {
        return r.Counts && r.Counts->Dropped == 0 && r.Counts->Written == r.Delivered;
    };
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
          << Row("flat out, .npy", npyMax) << "\n\n"
          << "| Goal | Measured | |\n|---|---|---|\n"
          << "| recording at 20 blocks/s adds < 1% of a core | " << Format("%+.2f%%", added20 * 100) << " | "
          << (added20 < 0.01 ? "met" : "NOT met") << " |\n"
          << "| .csv at 10,000 blocks/s: every block written | " << csv10k.Counts->Written << " of "
          << csv10k.Delivered << " | " << (noneDropped(csv10k) ? "met" : "NOT met") << " |\n"
          << "| .npy at 100,000 blocks/s: every block written | " << npy100k.Counts->Written << " of "
          << npy100k.Delivered << " | " << (noneDropped(npy100k) ? "met" : "NOT met") << " |\n"
          << "| flat out .npy: delivery ≥ half the floor | " << Format("%.2f", npyMax.Rate() / floorMax.Rate())
          << " of the floor | " << (npyMax.Rate() >= 0.5 * floorMax.Rate() ? "met" : "NOT met") << " |\n"
          << "| flat out .npy: written + dropped = delivered | "
          << npyMax.Counts->Written + npyMax.Counts->Dropped << " = " << npyMax.Delivered << " | "
          << (npyMax.Counts->Written + npyMax.Counts->Dropped == npyMax.Delivered ? "met" : "NOT met") << " |\n";
    std::fputs(table.str().c_str(), stdout);
    if (!tableFile.empty()) std::ofstream(tableFile) << table.str();
    return 0;
}
