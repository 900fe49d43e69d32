// The real window on the simulated library, at several delivery rates.
//
// Per rate it reports blocks delivered and refreshes per second, the time
// from a block's delivery to the end of the first refresh that started after
// the block was folded in (p50, p99, max), the process's CPU time per second
// of wall time, resident memory at the start and end of the run, and how
// long input posted to the window waits before it is handled.
//
//   e2e_bench [--seconds=20] [--rates=20,1000,10000,100000,max] [--table=FILE]
#include "Application.h"
#include "CaptionLabel.h"
#include "ErrorHandling.h"
#include "MainUnit.h"
#include "OffscreenMessages.h"
#include "ZavShim.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;
using ZavShim::NowNs;

namespace {

// Counts of durations: microseconds up to 100 ms, then milliseconds up to
// 100 s. Fixed size, so recording allocates nothing during a run.
class THistogram {
public:
    void Add(std::int64_t Ns)
    {
        const auto us = static_cast<std::size_t>(std::max<std::int64_t>(Ns, 0) / 1000);
        const std::size_t bucket = us < FineUs ? us : FineUs + std::min(us / 1000 - FineUs / 1000, CoarseMs - 1);
        ++counts_[bucket];
        ++total_;
        maxNs_ = std::max(maxNs_, Ns);
    }
    void Clear()
    {
        std::fill(counts_.begin(), counts_.end(), 0u);
        total_ = 0;
        maxNs_ = 0;
    }
    std::uint64_t Count() const { return total_; }
    double MaxMs() const { return static_cast<double>(maxNs_) / 1e6; }
    // The upper edge of the bucket that holds quantile Q, in milliseconds.
    double QuantileMs(double Q) const
    {
        if (total_ == 0) return 0;
        const auto rank = static_cast<std::uint64_t>(Q * static_cast<double>(total_ - 1)) + 1;
        std::uint64_t seen = 0;
        for (std::size_t b = 0; b < counts_.size(); ++b) {
            seen += counts_[b];
            if (seen >= rank)
                return b < FineUs ? static_cast<double>(b + 1) / 1000.0
                                  : static_cast<double>(b - FineUs + FineUs / 1000 + 1);
        }
        return MaxMs();
    }

private:
    static constexpr std::size_t FineUs = 100000;
    static constexpr std::size_t CoarseMs = 100000;
    std::vector<std::uint32_t> counts_ = std::vector<std::uint32_t>(FineUs + CoarseMs);
    std::uint64_t total_ = 0;
    std::int64_t maxNs_ = 0;
};

// A key the window has no use for, carrying the time it was posted.
class TProbeKey : public QKeyEvent {
public:
    TProbeKey() : QKeyEvent(QEvent::KeyPress, Qt::Key_F35, Qt::NoModifier), PostedNs(NowNs()) {}
    const std::int64_t PostedNs;
};

// Watches the window: handles each refresh notification itself, by calling
// the window's own handler between two timestamps, and answers the probe
// keys.
class TWindowWatch : public QObject {
public:
    explicit TWindowWatch(TMainForm &Form) : form_(Form) { form_.installEventFilter(this); }
    ~TWindowWatch() override { form_.removeEventFilter(this); }

    // Starts counting: blocks delivered from now on, refreshes and probes.
    void Reset()
    {
        const auto &stamps = ZavShim::DeliveryStamps();
        accounted_ = stamps.Finished.load(std::memory_order_acquire);
        Latency.Clear();
        RefreshTime.Clear();
        InputDelay.Clear();
        Refreshes = 0;
        LostStamps = 0;
    }

    THistogram Latency, RefreshTime, InputDelay;
    std::uint64_t Refreshes = 0;
    std::uint64_t LostStamps = 0;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (Watched != &form_) return false;
        if (Event->type() == DataReadyEvent) {
            Refresh(Event);
            return true;
        }
        if (Event->type() == QEvent::KeyPress) {
            if (const auto *probe = dynamic_cast<const TProbeKey *>(Event)) {
                InputDelay.Add(NowNs() - probe->PostedNs);
                return true;
            }
        }
        return false;
    }

private:
    void Refresh(QEvent *Event)
    {
        auto &stamps = ZavShim::DeliveryStamps();
        const std::int64_t start = NowNs();
        // Blocks the library has handed over by now are shown by this refresh
        // once the routine is through with them (it folds them in before it
        // posts, and this refresh takes the lock only after this point). The
        // one possibly in progress finishes within microseconds.
        const std::uint64_t shown = stamps.Started.load(std::memory_order_acquire);
        while (stamps.Finished.load(std::memory_order_acquire) < shown && NowNs() - start < 1000000) {
        }
        static_cast<QObject &>(form_).event(Event);
        const std::int64_t end = NowNs();
        ++Refreshes;
        RefreshTime.Add(end - start);
        if (shown > accounted_ + ZavShim::TDeliveryStamps::RingSize) {
            LostStamps += shown - accounted_ - ZavShim::TDeliveryStamps::RingSize;
            accounted_ = shown - ZavShim::TDeliveryStamps::RingSize;
        }
        for (; accounted_ < shown; ++accounted_)
            Latency.Add(end - stamps.Ring[accounted_ & (ZavShim::TDeliveryStamps::RingSize - 1)].load(
                                  std::memory_order_relaxed));
    }

    TMainForm &form_;
    std::uint64_t accounted_ = 0;
};

// Posts a probe key to the window every 100 ms from a thread of its own, as
// input arrives whatever the window is busy with.
class TInputProbe {
public:
    explicit TInputProbe(QObject &Target)
        : target_(Target), thread_([this] {
              std::unique_lock lock(mutex_);
              while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return done_; }))
                  QCoreApplication::postEvent(&target_, new TProbeKey);
          })
    {
    }
    ~TInputProbe()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    QObject &target_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;  // last: starts once the rest exists
};

long ResidentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void RunEvents(int Milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(Milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

struct TRateResult {
    std::string Rate;
    double Seconds = 0;
    double BlocksPerSecond = 0;
    double RefreshesPerSecond = 0;
    double LatencyP50 = 0, LatencyP99 = 0, LatencyMax = 0;
    double RefreshP50 = 0, RefreshMax = 0;
    double CpuPercent = 0;
    long RssStartKb = 0, RssEndKb = 0;
    double InputMax = 0, InputP99 = 0;
    std::uint64_t Probes = 0;
    std::uint64_t LostStamps = 0;
    std::string Problem;
};

TRateResult RunRate(TMainForm &Form, TWindowWatch &Watch, const std::string &Rate, double Seconds)
{
    TRateResult result;
    result.Rate = Rate;
    {
        std::ofstream config("Config.txt", std::ios::trunc);
        config << "# written by e2e_bench\nrate " << Rate << '\n';
    }
    auto &stamps = ZavShim::DeliveryStamps();

    Form.TestCheck->click();
    if (!Form.TestCheck->isChecked()) result.Problem = "Run did not stay ticked";
    if (!Form.ErrLabel->Caption().isEmpty())
        result.Problem = "the window lists: " + Form.ErrLabel->Caption().simplified().toStdString();

    Watch.Reset();
    result.RssStartKb = ResidentKb();
    const double cpuStart = CpuSeconds();
    const std::int64_t wallStart = NowNs();
    const std::uint64_t blocksStart = stamps.Finished.load();

    RunEvents(static_cast<int>(Seconds * 1000));

    const double wall = static_cast<double>(NowNs() - wallStart) / 1e9;
    const double cpu = CpuSeconds() - cpuStart;
    const std::uint64_t blocks = stamps.Finished.load() - blocksStart;
    result.RssEndKb = ResidentKb();

    Form.TestCheck->click();
    if (Form.TestCheck->isChecked()) result.Problem = "Run did not clear";
    RunEvents(300);

    result.Seconds = wall;
    result.BlocksPerSecond = static_cast<double>(blocks) / wall;
    result.RefreshesPerSecond = static_cast<double>(Watch.Refreshes) / wall;
    result.LatencyP50 = Watch.Latency.QuantileMs(0.50);
    result.LatencyP99 = Watch.Latency.QuantileMs(0.99);
    result.LatencyMax = Watch.Latency.MaxMs();
    result.RefreshP50 = Watch.RefreshTime.QuantileMs(0.50);
    result.RefreshMax = Watch.RefreshTime.MaxMs();
    result.CpuPercent = 100.0 * cpu / wall;
    result.InputMax = Watch.InputDelay.MaxMs();
    result.InputP99 = Watch.InputDelay.QuantileMs(0.99);
    result.Probes = Watch.InputDelay.Count();
    result.LostStamps = Watch.LostStamps;
    return result;
}

std::string Format(const char *Pattern, double Value)
{
    char text[64];
    std::snprintf(text, sizeof text, Pattern, Value);
    return text;
}

std::string RateLabel(const std::string &Rate)
{
    return Rate == "max" ? "flat out" : Rate;
}

std::string Table(const std::vector<TRateResult> &Results)
{
    std::ostringstream out;
    out << "| Rate asked (blocks/s) | Blocks/s delivered | Refreshes/s | Latency p50 (ms) | Latency p99 (ms) "
           "| Latency max (ms) | Refresh p50 / max (ms) | CPU (% of one core) | RSS start → end (MB) "
           "| Input wait p99 / max (ms) |\n"
        << "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    for (const TRateResult &r : Results) {
        out << "| " << RateLabel(r.Rate) << " | " << Format("%.0f", r.BlocksPerSecond) << " | "
            << Format("%.0f", r.RefreshesPerSecond) << " | " << Format("%.2f", r.LatencyP50) << " | "
            << Format("%.2f", r.LatencyP99) << " | " << Format("%.2f", r.LatencyMax) << " | "
            << Format("%.2f", r.RefreshP50) << " / " << Format("%.2f", r.RefreshMax) << " | "
            << Format("%.1f", r.CpuPercent) << " | " << Format("%.1f", r.RssStartKb / 1024.0) << " → "
            << Format("%.1f", r.RssEndKb / 1024.0) << " (" << Format("%+.1f", (r.RssEndKb - r.RssStartKb) / 1024.0)
            << ") | " << Format("%.2f", r.InputP99) << " / " << Format("%.2f", r.InputMax) << " |\n";
    }
    out << "\n| Rate asked | Latency p99 ≤ 33 ms | RSS growth ≤ 5 MB | Input handled, max wait ≤ 33 ms "
           "| CPU < 5% of one core (at 20 blocks/s) |\n"
        << "|---|---|---|---|---|\n";
    const auto verdict = [](bool Met) { return Met ? "met" : "NOT met"; };
    for (const TRateResult &r : Results) {
        out << "| " << RateLabel(r.Rate) << " | " << verdict(r.LatencyP99 <= 33.0) << " ("
            << Format("%.2f", r.LatencyP99) << " ms) | " << verdict(r.RssEndKb - r.RssStartKb <= 5 * 1024) << " ("
            << Format("%+.1f", (r.RssEndKb - r.RssStartKb) / 1024.0) << " MB) | "
            << verdict(r.Probes > 0 && r.InputMax <= 33.0) << " (" << r.Probes << " keys, max "
            << Format("%.2f", r.InputMax) << " ms) | ";
        if (r.Rate == "20")
            out << verdict(r.CpuPercent < 5.0) << " (" << Format("%.1f", r.CpuPercent) << "%)";
        else
            out << "—";
        out << " |\n";
    }
    for (const TRateResult &r : Results) {
        if (!r.Problem.empty()) out << "\nAt rate " << RateLabel(r.Rate) << ": " << r.Problem << '\n';
        if (r.LostStamps != 0)
            out << "\nAt rate " << RateLabel(r.Rate) << ": " << r.LostStamps << " blocks were not timed (stamp ring overrun)\n";
    }
    return out.str();
}

bool Option(const char *Argument, const char *Name, std::string &Value)
{
    const std::size_t length = std::strlen(Name);
    if (std::strncmp(Argument, Name, length) != 0 || Argument[length] != '=') return false;
    Value = Argument + length + 1;
    return true;
}

std::vector<std::string> Split(const std::string &Text)
{
    std::vector<std::string> parts;
    std::stringstream stream(Text);
    for (std::string part; std::getline(stream, part, ',');)
        if (!part.empty()) parts.push_back(part);
    return parts;
}

} // namespace

int main(int argc, char **argv)
{
    double seconds = 20;
    std::vector<std::string> rates = {"20", "1000", "10000", "100000", "max"};
    std::string tableFile;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        std::string value;
        if (Option(argv[i], "--seconds", value)) {
            seconds = std::atof(value.c_str());
            if (!(seconds > 0)) {
                std::cerr << "--seconds wants a positive number\n";
                return 1;
            }
        } else if (Option(argv[i], "--rates", value)) {
            rates = Split(value);
        } else if (Option(argv[i], "--table", value)) {
            tableFile = value;
        } else if (std::strcmp(argv[i], "--help") == 0) {
            std::cout << "e2e_bench [--seconds=20] [--rates=20,1000,10000,100000,max] [--table=FILE]\n";
            return 0;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;

    if (!ZavShim::LoadLibrary()) return 2;
    // Touched now, so that the stamps count in the resident memory from the start.
    ZavShim::DeliveryStamps();

    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QuietOffscreenMessages();
    TApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("ZavTestbed"));
    SetApplicationTitle(QStringLiteral("ZavTestbed"));
    SetErrorPresenter([](const QString &Message) { std::cerr << "Error box: " << Message.toStdString() << '\n'; });

    const fs::path previousDir = fs::current_path();
    const fs::path workDir = fs::temp_directory_path() / ("zav-e2e-bench-" + std::to_string(::getpid()));
    fs::create_directories(workDir);
    fs::current_path(workDir);

    std::vector<TRateResult> results;
    {
        TMainForm form;
        form.show();
        RunEvents(300);
        TWindowWatch watch(form);
        // The first key event made picks the keyboard device, a QObject that
        // has to be created on this thread.
        { TProbeKey first; }
        TInputProbe probe(form);
        for (const std::string &rate : rates) {
            std::cerr << "rate " << rate << " for " << seconds << " s...\n";
            results.push_back(RunRate(form, watch, rate, seconds));
        }
        form.close();
    }

    fs::current_path(previousDir);
    fs::remove_all(workDir);

    const std::string table = Table(results);
    std::cout << table;
    if (!tableFile.empty()) {
        std::ofstream file(tableFile);
        file << table;
        if (!file) {
            std::cerr << "Cannot write " << tableFile << '\n';
            return 1;
        }
    }
    return 0;
}
