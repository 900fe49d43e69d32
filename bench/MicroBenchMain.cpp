// One process for the micro benchmarks. Two things are set up before any
// measurement: a second thread, because the C library takes cheaper paths
// for its locks while a process has only one thread and the program never
// runs with one; and the application object, which the drawing benchmarks
// need for fonts.
//
// Besides the usual options, --table=FILE writes the figure/floor pairs as a
// Markdown table (medians when repetitions are asked for).
#include "qt/Application.h"
#include "bench/BenchPairs.h"
#include "tests/support/OffscreenMessages.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

std::vector<TBenchPair> &BenchPairs()
{
    static std::vector<TBenchPair> pairs;
    return pairs;
}

namespace {

struct TTimes {
    double RealNs = 0;
    double CpuNs = 0;
    bool Median = false;
    bool Failed = false;
};

// Shows the usual console output and keeps, per benchmark, the median of the
// repetitions (or the single run when there are none).
class TCollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &Runs) override
    {
        ConsoleReporter::ReportRuns(Runs);
        for (const Run &run : Runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            TTimes &times = Times[run.run_name.str()];
            if (times.Median && !median) continue;
            const double toNs = 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            times.RealNs = run.GetAdjustedRealTime() * toNs;
            times.CpuNs = run.GetAdjustedCPUTime() * toNs;
            times.Median = median;
            times.Failed = run.error_occurred;
        }
    }
    std::map<std::string, TTimes> Times;
};

std::string FormatNs(double Ns)
{
    char text[32];
    if (Ns >= 1e6)
        std::snprintf(text, sizeof text, "%.2f ms", Ns / 1e6);
    else if (Ns >= 1e3)
        std::snprintf(text, sizeof text, "%.2f µs", Ns / 1e3);
    else
        std::snprintf(text, sizeof text, "%.1f ns", Ns);
    return text;
}

std::string Table(const std::map<std::string, TTimes> &Times)
{
    std::ostringstream out;
    out << "| What | Figure | Floor | Ratio (wall) | Ratio (CPU) | Goal |\n"
        << "|---|---:|---:|---:|---:|---|\n";
    for (const TBenchPair &pair : BenchPairs()) {
        const auto figure = Times.find(pair.Figure);
        const auto floor = Times.find(pair.Floor);
        if (figure == Times.end() || floor == Times.end()) continue;
        const TTimes &f = figure->second;
        const TTimes &g = floor->second;
        char ratios[64];
        const double wall = f.RealNs / g.RealNs;
        const double cpu = f.CpuNs / g.CpuNs;
        std::snprintf(ratios, sizeof ratios, "%.2fx | %.2fx", wall, cpu);
        std::string goal = "—";
        if (pair.Goal > 0) {
            char text[64];
            std::snprintf(text, sizeof text, "≤ %.1fx: %s", pair.Goal,
                          f.Failed || g.Failed ? "not measured" : wall <= pair.Goal ? "met" : "NOT met");
            goal = text;
        }
        out << "| " << pair.Title << " (`" << pair.Figure << "` / `" << pair.Floor << "`) | "
            << FormatNs(f.RealNs) << " | " << FormatNs(g.RealNs) << " | " << ratios << " | " << goal << " |\n";
    }
    return out.str();
}

} // namespace

int main(int argc, char **argv)
{
    std::mutex idleLock;
    std::condition_variable idleWake;
    bool finished = false;
    std::thread idle([&] {
        std::unique_lock lock(idleLock);
        idleWake.wait(lock, [&] { return finished; });
    });

    std::string tableFile;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--table=", 8) == 0)
            tableFile = argv[i] + 8;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;

    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QuietOffscreenMessages();
    TApplication application(argc, argv);

    benchmark::Initialize(&argc, argv);
    int result = 0;
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        result = 1;
    } else {
        TCollectingReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        const std::string table = Table(reporter.Times);
        std::cout << '\n' << table;
        if (!tableFile.empty()) {
            std::ofstream file(tableFile);
            file << table;
            if (!file) {
                std::cerr << "Cannot write " << tableFile << '\n';
                result = 1;
            }
        }
    }
    benchmark::Shutdown();

    {
        std::lock_guard lock(idleLock);
        finished = true;
    }
    idleWake.notify_all();
    idle.join();
    return result;
}
