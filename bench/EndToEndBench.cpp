// The real window on the simulated library, at several delivery rates.
//
// Per rate it reports blocks delivered and redraws per second, the time
// from a block's delivery to the end of the first redraw that started after
// the block was folded in (p50, p99, max), the process's CPU time per second
// of wall time, resident memory at the start and end of the run, and how
// long input posted to the window waits before it is handled; and judges
// them against the goals, beside floors measured in the same run.
//
// A rate is a number of blocks a second, "max" (the simulated library flat
// out) or "ready-made" (ready-made blocks flat out, see ZavShim.h); with
// "+check" after it ("20+check"), the check window is opened and a check
// runs on every channel for the whole run, and the run is compared with the
// latest one before it at the same rate without a check. With "+painter"
// ("20+painter", "max+painter+check") the run's windows draw their grids
// through the painter at every paint, as before they kept their picture
// (ZAV_GRID_DRAWING=painter while they are made), so that both drawings are
// measured in one run.
//
//   e2e_bench [--seconds=20] [--rates=20,1000,10000,100000,max,ready-made]
//             [--table=FILE] [--data=FILE] [--runs=FILE] [--server-pid=PID]
//
// --data writes one line per rate: the rate asked, blocks/s delivered.
// --server-pid names the X server the window draws on (one the caller
// started): its CPU time over each run is read from /proc and reported.
// --runs writes one line per run: the rate asked, blocks/s delivered, the
// process's CPU and the X server's (% of one core, -1 unknown), and the
// no-window floor measured around that run (0 when not flat out).
#include "qt/Application.h"
#include "qt/CaptionLabel.h"
#include "state/ChannelTable.h"
#include "tests/support/CountingSink.h"
#include "acquisition/Delivery.h"
#include "qt/ErrorBox.h"
#include "check/Limits.h"
#include "qt/MainUnit.h"
#include "tests/support/OffscreenMessages.h"
#include "qt/PaintBox.h"
#include "display/RefreshPacer.h"
#include "window/WindowText.h"
#include "bench/ZavShim.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>

#include <QEventLoop>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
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

// Watches the window: times each redraw of the grid, by handling the paint
// box's paint event itself between two timestamps (the window's own refresh
// paints through it), and answers the probe keys.
class TWindowWatch : public QObject {
public:
    explicit TWindowWatch(TMainForm &Form) : form_(Form)
    {
        form_.installEventFilter(this);
        form_.ResultPaint->installEventFilter(this);
    }
    ~TWindowWatch() override
    {
        form_.ResultPaint->removeEventFilter(this);
        form_.removeEventFilter(this);
    }

    // Starts counting: blocks delivered from now on, redraws and probes.
    void Reset()
    {
        const auto &stamps = ZavShim::DeliveryStamps();
        accounted_ = stamps.Finished.load(std::memory_order_acquire);
        folded_ = accounted_;
        Latency.Clear();
        RedrawTime.Clear();
        InputDelay.Clear();
        Redraws = 0;
        BlocksDrawn = 0;
        LostStamps = 0;
        counting_ = true;
    }
    // Stops counting; what was counted stays as it is.
    void Stop() { counting_ = false; }

    THistogram Latency, RedrawTime, InputDelay;
    std::uint64_t Redraws = 0;
    // Blocks whose values a redraw showed as the latest, rather than
    // overtaken by a later block before any redraw.
    std::uint64_t BlocksDrawn = 0;
    std::uint64_t LostStamps = 0;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (Watched == form_.ResultPaint && Event->type() == QEvent::Paint && counting_) {
            Redraw(Event);
            return true;
        }
        if (Watched == &form_ && Event->type() == DataReadyEvent() && counting_) {
            Notified();
            return false;  // the window handles it
        }
        if (Watched == &form_ && Event->type() == QEvent::KeyPress) {
            if (const auto *probe = dynamic_cast<const TProbeKey *>(Event)) {
                if (counting_) InputDelay.Add(NowNs() - probe->PostedNs);
                return true;
            }
        }
        return false;
    }

private:
    // The routine posts its notification just before the shim counts its
    // block as finished, so the window may see the one before the other.
    // The blocks handed over by now have all been folded in once the one
    // possibly in progress is through (the window does not hold the lock
    // here, so that takes microseconds); whatever redraw serves this
    // notification shows them.
    void Notified()
    {
        auto &stamps = ZavShim::DeliveryStamps();
        const std::uint64_t handed = stamps.Started.load(std::memory_order_acquire);
        for (const std::int64_t start = NowNs();
             stamps.Finished.load(std::memory_order_acquire) < handed && NowNs() - start < 1000000;) {
        }
        folded_ = std::max(folded_, std::min(handed, stamps.Finished.load(std::memory_order_acquire)));
    }

    void Redraw(QEvent *Event)
    {
        auto &stamps = ZavShim::DeliveryStamps();
        const std::int64_t start = NowNs();
        // The refresh holds DataMutex by now, so the blocks the routine is
        // through with are all this redraw shows; one it is still folding in
        // counts for the next redraw, which is when it shows whole.
        const std::uint64_t shown = std::max(stamps.Finished.load(std::memory_order_acquire), folded_);
        static_cast<QObject *>(form_.ResultPaint)->event(Event);
        const std::int64_t end = NowNs();
        ++Redraws;
        RedrawTime.Add(end - start);
        if (shown > accounted_) ++BlocksDrawn;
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
    std::uint64_t folded_ = 0;  // blocks folded in before the last notification
    bool counting_ = false;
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

// Another process's user and system time (fields 14 and 15 of its stat,
// after the command in parentheses, which may hold spaces); -1 unknown.
double ProcessCpuSeconds(pid_t Pid)
{
    if (Pid <= 0) return -1;
    std::ifstream file("/proc/" + std::to_string(Pid) + "/stat");
    std::string stat;
    std::getline(file, stat);
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int i = 3; i < 14 && fields >> field; ++i) {
    }
    unsigned long long user = 0, system = 0;
    if (!(fields >> user >> system)) return -1;
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void RunEvents(int Milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(Milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Blocks/s and the delivering thread's CPU (% of one core) from now for
// Seconds, once the first block has come.
struct TDeliveryRate {
    double BlocksPerSecond = 0;
    double CpuPercent = -1;
};

struct TRateResult {
    std::string Rate;
    double Seconds = 0;
    double BlocksPerSecond = 0;
    double RedrawsPerSecond = 0;
    std::uint64_t Redraws = 0;
    std::uint64_t Blocks = 0, BlocksDrawn = 0;
    double LatencyP50 = 0, LatencyP99 = 0, LatencyMax = 0;
    double RedrawP50 = 0, RedrawP99 = 0, RedrawMax = 0;
    double CpuPercent = 0;
    double DeliveryCpuPercent = -1;  // the delivering thread's, when known
    double ServerCpuPercent = -1;    // the X server's, when known
    TDeliveryRate Floor;             // flat out: with no window, around this run
    long RssStartKb = 0, RssEndKb = 0;
    double InputMax = 0, InputP99 = 0;
    std::uint64_t Probes = 0;
    std::uint64_t LostStamps = 0;
    std::string Problem;
};

// The "+" words after the rate asked ("check", "painter").
std::vector<std::string> Flags(const std::string &Rate)
{
    std::vector<std::string> flags;
    std::stringstream stream(Rate);
    std::string word;
    std::getline(stream, word, '+');
    while (std::getline(stream, word, '+')) flags.push_back(word);
    return flags;
}

bool Flagged(const std::string &Rate, const char *Flag)
{
    const std::vector<std::string> flags = Flags(Rate);
    return std::find(flags.begin(), flags.end(), Flag) != flags.end();
}

bool WithCheck(const std::string &Rate)
{
    return Flagged(Rate, "check");
}

bool WithPainter(const std::string &Rate)
{
    return Flagged(Rate, "painter");
}

// The rate asked of the library, without its flags.
std::string BaseRate(const std::string &Rate)
{
    return Rate.substr(0, Rate.find('+'));
}

// The same run without a check, which a run with one is compared with.
std::string WithoutCheck(const std::string &Rate)
{
    return BaseRate(Rate) + (WithPainter(Rate) ? "+painter" : "");
}

bool FlatOut(const std::string &Rate)
{
    return BaseRate(Rate) == "max" || BaseRate(Rate) == "ready-made";
}

ZavShim::TSource SourceFor(const std::string &Rate)
{
    return BaseRate(Rate) == "ready-made" ? ZavShim::TSource::ReadyMade : ZavShim::TSource::Simulated;
}

void WriteConfig(const std::string &Rate)
{
    std::ofstream config("Config.txt", std::ios::trunc);
    config << "# written by e2e_bench\nrate " << (FlatOut(Rate) ? "max" : BaseRate(Rate)) << '\n';
}

template <class TWait>
TDeliveryRate MeasureDelivery(double Seconds, TWait Wait)
{
    auto &stamps = ZavShim::DeliveryStamps();
    const std::uint64_t before = stamps.Started.load();
    for (const std::int64_t start = NowNs(); stamps.Started.load() == before && NowNs() - start < 1000000000;)
        Wait(1);
    const std::uint64_t first = stamps.Finished.load();
    const std::int64_t cpuStart = ZavShim::DeliveryThreadCpuNs();
    const std::int64_t start = NowNs();
    Wait(static_cast<int>(Seconds * 1000));
    const std::uint64_t last = stamps.Finished.load();
    const std::int64_t cpuEnd = ZavShim::DeliveryThreadCpuNs();
    const double wall = static_cast<double>(NowNs() - start) / 1e9;
    TDeliveryRate rate;
    rate.BlocksPerSecond = static_cast<double>(last - first) / wall;
    if (cpuStart >= 0 && cpuEnd >= cpuStart) rate.CpuPercent = static_cast<double>(cpuEnd - cpuStart) / 1e7 / wall;
    return rate;
}

// The floor of a flat-out rate: the same source into the same delivery
// routine, with no window to draw.
TDeliveryRate DeliveryFloor(const std::string &Rate, double Seconds)
{
    ZavShim::UseSource(SourceFor(Rate));
    const std::string config = "rate max\n";
    Zav_ConfigureChannels(config.data(), static_cast<uint32_t>(config.size()));
    TCountingSink sink;
    OpenDelivery(sink);
    Zav_StartAcquisition(20.0, DataCallback);
    const TDeliveryRate rate =
        MeasureDelivery(Seconds, [](int Ms) { std::this_thread::sleep_for(std::chrono::milliseconds(Ms)); });
    Zav_StopAcquisition();
    CloseDelivery();
    ZavShim::UseSource(ZavShim::TSource::Simulated);
    {
        std::lock_guard lock(DataMutex);
        ResetChannels();
    }
    return rate;
}

// The top-level window captioned Caption, or null.
QWidget *TopLevel(const char *Caption)
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowTitle() == QString::fromUtf8(Caption)) return widget;
    return nullptr;
}

template <class TWidget>
TWidget *Labelled(QWidget &Window, const char *Text)
{
    for (TWidget *widget : Window.findChildren<TWidget *>())
        if (widget->text() == QString::fromUtf8(Text)) return widget;
    return nullptr;
}

// As the operator does: "Chec&k...", "&Until stopped", "&Start". Empty
// when the check runs.
std::string StartCheck(TMainForm &Form)
{
    QPushButton *open = Labelled<QPushButton>(Form, CheckButtonText);
    if (!open) return "no Check button";
    open->click();
    RunEvents(300);
    QWidget *window = TopLevel(CheckWindowCaption);
    if (!window) return "the check window did not open";
    QCheckBox *until = Labelled<QCheckBox>(*window, CheckUntilStoppedText);
    QPushButton *start = Labelled<QPushButton>(*window, CheckStartText);
    QPushButton *stop = Labelled<QPushButton>(*window, CheckStopText);
    if (!until || !start || !stop) return "the check window lacks its controls";
    if (!until->isChecked()) until->click();
    start->click();
    RunEvents(50);
    return stop->isEnabled() ? std::string() : "the check did not start";
}

std::string StopCheck()
{
    QWidget *window = TopLevel(CheckWindowCaption);
    if (!window) return "the check window went";
    QPushButton *stop = Labelled<QPushButton>(*window, CheckStopText);
    if (!stop || !stop->isEnabled()) return "the check was not running at the end";
    stop->click();
    window->close();
    return {};
}

TRateResult RunRate(TMainForm &Form, TWindowWatch &Watch, const std::string &Rate, double Seconds, pid_t ServerPid)
{
    TRateResult result;
    result.Rate = Rate;
    WriteConfig(Rate);
    ZavShim::UseSource(SourceFor(Rate));
    Form.TestCheck->click();
    if (!Form.TestCheck->isChecked()) result.Problem = "Run did not stay ticked";
    if (!Form.ErrLabel->Caption().isEmpty())
        result.Problem = "the window lists: " + Form.ErrLabel->Caption().simplified().toStdString();
    if (WithCheck(Rate))
        if (std::string problem = StartCheck(Form); !problem.empty()) result.Problem = problem;

    result.RssStartKb = ResidentKb();
    const double cpuStart = CpuSeconds();
    const double serverStart = ProcessCpuSeconds(ServerPid);
    const std::int64_t wallStart = NowNs();
    std::int64_t measured = 0;
    const TDeliveryRate delivered = MeasureDelivery(Seconds, [&](int Ms) {
        if (Ms == 1) {
            RunEvents(Ms);
            return;
        }
        Watch.Reset();  // the run proper begins
        const std::int64_t start = NowNs();
        RunEvents(Ms);
        measured = NowNs() - start;
    });
    const double wall = static_cast<double>(NowNs() - wallStart) / 1e9;
    const double cpu = CpuSeconds() - cpuStart;
    const double serverEnd = ProcessCpuSeconds(ServerPid);
    Watch.Stop();
    result.RssEndKb = ResidentKb();
    if (WithCheck(Rate))
        if (std::string problem = StopCheck(); !problem.empty()) result.Problem = problem;

    Form.TestCheck->click();
    if (Form.TestCheck->isChecked()) result.Problem = "Run did not clear";
    ZavShim::UseSource(ZavShim::TSource::Simulated);
    RunEvents(300);

    result.Seconds = static_cast<double>(measured) / 1e9;
    result.BlocksPerSecond = delivered.BlocksPerSecond;
    result.Blocks = Watch.Latency.Count() + Watch.LostStamps;
    result.BlocksDrawn = Watch.BlocksDrawn;
    result.DeliveryCpuPercent = delivered.CpuPercent;
    result.Redraws = Watch.Redraws;
    result.RedrawsPerSecond = static_cast<double>(Watch.Redraws) / (static_cast<double>(measured) / 1e9);
    result.LatencyP50 = Watch.Latency.QuantileMs(0.50);
    result.LatencyP99 = Watch.Latency.QuantileMs(0.99);
    result.LatencyMax = Watch.Latency.MaxMs();
    result.RedrawP50 = Watch.RedrawTime.QuantileMs(0.50);
    result.RedrawP99 = Watch.RedrawTime.QuantileMs(0.99);
    result.RedrawMax = Watch.RedrawTime.MaxMs();
    result.CpuPercent = 100.0 * cpu / wall;
    if (serverStart >= 0 && serverEnd >= serverStart) result.ServerCpuPercent = 100.0 * (serverEnd - serverStart) / wall;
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
    if (WithCheck(Rate)) return RateLabel(WithoutCheck(Rate)) + ", check running";
    if (WithPainter(Rate)) return RateLabel(BaseRate(Rate)) + ", drawn through the painter";
    if (Rate == "max") return "flat out (simulated library)";
    if (Rate == "ready-made") return "flat out (ready-made blocks)";
    return Rate;
}

// What the goals are judged against, all measured in this run.
struct TFloors {
    double ScreenRate = TRefreshPacer::DefaultRefreshRate;
    double FrameMs = 1000.0 / TRefreshPacer::DefaultRefreshRate;
};

std::string Verdict(bool Met)
{
    return Met ? "met" : "NOT met";
}

// The goals that apply to one rate, each "verdict (figure vs bound)".
// Without, the latest run at the same rate without a check before a run
// with one.
std::vector<std::string> Goals(const TRateResult &r, const TFloors &Floors, const TRateResult *Without)
{
    std::vector<std::string> goals;
    const auto bounded = [](bool Met, const std::string &Text) { return Verdict(Met) + " (" + Text + ")"; };
    if (WithCheck(r.Rate) && Without) {
        if (FlatOut(r.Rate) && Without->BlocksPerSecond > 0)
            goals.push_back("delivered ≥ 0.9 of the window without a check (" +
                            Format("%.0f", Without->BlocksPerSecond) + "/s): " +
                            bounded(r.BlocksPerSecond >= 0.9 * Without->BlocksPerSecond,
                                    Format("%.2f", r.BlocksPerSecond / Without->BlocksPerSecond) + " of it"));
        else
            goals.push_back("CPU ≤ the window without a check (" + Format("%.1f%%", Without->CpuPercent) +
                            ") + 1% of one core: " +
                            bounded(r.CpuPercent <= Without->CpuPercent + 1.0,
                                    Format("%.1f%%", r.CpuPercent) + ", " +
                                        Format("%+.1f", r.CpuPercent - Without->CpuPercent) + " points"));
        goals.push_back("input answered within 33 ms: " +
                        bounded(r.Probes > 0 && r.InputMax <= 33.0,
                                std::to_string(r.Probes) + " keys, max " + Format("%.2f ms", r.InputMax)));
        return goals;
    }
    if (FlatOut(r.Rate)) {
        if (r.Floor.BlocksPerSecond > 0) {
            const double floorRate = r.Floor.BlocksPerSecond;
            goals.push_back("delivered ≥ ½ of the routine's floor " + Format("%.0f", floorRate) + "/s: " +
                            bounded(r.BlocksPerSecond >= floorRate / 2,
                                    Format("%.2f", r.BlocksPerSecond / floorRate) + " of it"));
        }
    } else if (BaseRate(r.Rate) == "20") {
        goals.push_back("every block drawn: " +
                        bounded(r.Blocks > 0 && r.BlocksDrawn >= r.Blocks,
                                std::to_string(r.BlocksDrawn) + " of " + std::to_string(r.Blocks)));
        goals.push_back("drawn at once, latency max < one frame: " +
                        bounded(r.LatencyMax < Floors.FrameMs, Format("%.2f ms", r.LatencyMax)));
        goals.push_back("CPU < 3% of one core: " + bounded(r.CpuPercent < 3.0, Format("%.1f%%", r.CpuPercent)));
    } else {
        const double asked = std::atof(BaseRate(r.Rate).c_str());
        if (asked >= 1000) {
            goals.push_back("delivered ≥ 99% of asked: " +
                            bounded(r.BlocksPerSecond >= 0.99 * asked,
                                    Format("%.1f%%", 100.0 * r.BlocksPerSecond / asked)));
            // At most one redraw per frame: as many as the frames begun in
            // the time, which may be one more than the whole frames in it.
            const double frames = r.Seconds * 1000.0 / Floors.FrameMs;
            goals.push_back("redraws/s ≤ screen rate " + Format("%.0f", Floors.ScreenRate) + ": " +
                            bounded(static_cast<double>(r.Redraws) <= std::floor(frames) + 1,
                                    std::to_string(r.Redraws) + " redraws in " + Format("%.1f", frames) +
                                        " frames"));
            const double bound = Floors.FrameMs + r.RedrawP50;
            goals.push_back("latency p99 ≤ one frame + one redraw (" + Format("%.2f ms", bound) + "): " +
                            bounded(r.LatencyP99 <= bound, Format("%.2f ms", r.LatencyP99)));
        }
    }
    goals.push_back("input answered within 33 ms: " +
                    bounded(r.Probes > 0 && r.InputMax <= 33.0,
                            std::to_string(r.Probes) + " keys, max " + Format("%.2f ms", r.InputMax)));
    goals.push_back("RSS growth ≤ 5 MB: " + bounded(r.RssEndKb - r.RssStartKb <= 5 * 1024,
                                                     Format("%+.1f MB", (r.RssEndKb - r.RssStartKb) / 1024.0)));
    return goals;
}

std::string Table(const std::vector<TRateResult> &Results, const TFloors &Floors)
{
    std::ostringstream out;
    out << "Screen: " << Format("%.2f", Floors.ScreenRate) << " frames/s (one frame " << Format("%.2f", Floors.FrameMs)
        << " ms).";
    for (const TRateResult &r : Results) {
        if (r.Floor.BlocksPerSecond <= 0) continue;
        out << " Floor around " << RateLabel(r.Rate) << " (no window): " << Format("%.0f", r.Floor.BlocksPerSecond)
            << " blocks/s";
        if (r.Floor.CpuPercent >= 0)
            out << ", its delivering thread busy " << Format("%.0f", r.Floor.CpuPercent) << "% of the time";
        out << '.';
    }
    out << "\n\n";
    // The X server's column only when it was watched, last, so that readers
    // of the other columns find them where they were.
    const bool server = std::any_of(Results.begin(), Results.end(),
                                    [](const TRateResult &r) { return r.ServerCpuPercent >= 0; });
    out << "| Rate asked (blocks/s) | Blocks/s delivered | Redraws/s | Latency p50 (ms) | Latency p99 (ms) "
           "| Latency max (ms) | Redraw p50 / p99 / max (ms) | CPU, process / delivering thread (% of one core) "
           "| RSS start → end (MB) | Input wait p99 / max (ms) |"
        << (server ? " X server CPU (% of one core) |" : "") << "\n"
        << "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|" << (server ? "---:|" : "") << "\n";
    for (const TRateResult &r : Results) {
        out << "| " << RateLabel(r.Rate) << " | " << Format("%.0f", r.BlocksPerSecond) << " | "
            << Format("%.1f", r.RedrawsPerSecond) << " | " << Format("%.2f", r.LatencyP50) << " | "
            << Format("%.2f", r.LatencyP99) << " | " << Format("%.2f", r.LatencyMax) << " | "
            << Format("%.2f", r.RedrawP50) << " / " << Format("%.2f", r.RedrawP99) << " / "
            << Format("%.2f", r.RedrawMax) << " | " << Format("%.1f", r.CpuPercent) << " / "
            << (r.DeliveryCpuPercent >= 0 ? Format("%.1f", r.DeliveryCpuPercent) : std::string("—")) << " | " << Format("%.1f", r.RssStartKb / 1024.0) << " → "
            << Format("%.1f", r.RssEndKb / 1024.0) << " (" << Format("%+.1f", (r.RssEndKb - r.RssStartKb) / 1024.0)
            << ") | " << Format("%.2f", r.InputP99) << " / " << Format("%.2f", r.InputMax) << " |";
        if (server) out << ' ' << (r.ServerCpuPercent >= 0 ? Format("%.1f", r.ServerCpuPercent) : std::string("—")) << " |";
        out << '\n';
    }
    out << "\n| Rate asked | Goals |\n|---|---|\n";
    for (const TRateResult &r : Results) {
        out << "| " << RateLabel(r.Rate) << " |";
        const TRateResult *without = nullptr;
        for (const TRateResult &earlier : Results) {
            if (&earlier == &r) break;
            if (earlier.Rate == WithoutCheck(r.Rate)) without = &earlier;
        }
        const std::vector<std::string> goals = Goals(r, Floors, without);
        for (std::size_t i = 0; i < goals.size(); ++i) out << (i == 0 ? " " : "; ") << goals[i];
        out << " |\n";
    }
    for (const TRateResult &r : Results) {
        if (!r.Problem.empty()) out << "\nAt rate " << RateLabel(r.Rate) << ": " << r.Problem << '\n';
        if (r.LostStamps != 0)
            out << "\nAt rate " << RateLabel(r.Rate) << ": " << r.LostStamps
                << " blocks were not timed (stamp ring overrun)\n";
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

bool WriteFile(const std::string &Name, const std::string &Text)
{
    std::ofstream file(Name);
    file << Text;
    if (!file) std::cerr << "Cannot write " << Name << '\n';
    return static_cast<bool>(file);
}

} // namespace

int main(int argc, char **argv)
{
    double seconds = 20;
    std::vector<std::string> rates = {"20", "1000", "10000", "100000", "max", "ready-made"};
    std::string tableFile, dataFile, runsFile;
    pid_t serverPid = 0;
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
            for (const std::string &rate : rates)
                for (const std::string &flag : Flags(rate))
                    if (flag != "check" && flag != "painter") {
                        std::cerr << "Unknown rate " << rate << " (a number, max or ready-made, each optionally "
                                     "+check and +painter)\n";
                        return 1;
                    }
            for (const std::string &rate : rates)
                if (!FlatOut(rate) && !(std::atof(BaseRate(rate).c_str()) > 0)) {
                    std::cerr << "Unknown rate " << rate << " (a number, max or ready-made, each optionally "
                                 "+check and +painter)\n";
                    return 1;
                }
        } else if (Option(argv[i], "--table", value)) {
            tableFile = value;
        } else if (Option(argv[i], "--data", value)) {
            dataFile = value;
        } else if (Option(argv[i], "--runs", value)) {
            runsFile = value;
        } else if (Option(argv[i], "--server-pid", value)) {
            serverPid = static_cast<pid_t>(std::atol(value.c_str()));
            if (ProcessCpuSeconds(serverPid) < 0) {
                std::cerr << "--server-pid: cannot read the CPU time of process " << value << '\n';
                return 1;
            }
        } else if (std::strcmp(argv[i], "--help") == 0) {
            std::cout << "e2e_bench [--seconds=20] [--rates=20,1000,10000,100000,max,ready-made] [--table=FILE] "
                         "[--data=FILE] [--runs=FILE] [--server-pid=PID]\n";
            return 0;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;

    if (!ZavShim::LoadLibrary()) return 2;
    // Touched now, so that the stamps count in the resident memory from the start.
    ZavShim::DeliveryStamps();

    // On offscreen unless told otherwise (QT_QPA_PLATFORM=xcb under Xvfb for
    // the real window).
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QuietOffscreenMessages();
    TApplication application(argc, argv);
    SetErrorPresenter([](const std::string &Message) { std::cerr << "Error box: " << Message << '\n'; });

    const fs::path previousDir = fs::current_path();
    const fs::path workDir = fs::temp_directory_path() / ("zav-e2e-bench-" + std::to_string(::getpid()));
    fs::create_directories(workDir);
    fs::current_path(workDir);

    TFloors floors;
    std::vector<TRateResult> results;
    // A check judges every channel, as on a production line.
    std::ofstream(LimitsFileName) << "channels,statistic,min,max\n*,missing,,0\n*,std,0,100\nstream,uncounted,,0\n";
    // A window of its own for each rate, so that a flat-out rate's floor can
    // be measured just before and just after it with no window at all; the
    // two are averaged, which evens out a busy spell of the machine.
    const double floorSeconds = std::min(seconds, 3.0);
    // The grids' drawing the caller asked for, which a run without
    // "+painter" keeps.
    const char *drawingAsked = std::getenv("ZAV_GRID_DRAWING");
    const std::string drawing = drawingAsked ? drawingAsked : "";
    for (const std::string &rate : rates) {
        // Read as each grid is made: the run's windows, the check window too.
        if (WithPainter(rate))
            setenv("ZAV_GRID_DRAWING", "painter", 1);
        else if (drawingAsked)
            setenv("ZAV_GRID_DRAWING", drawing.c_str(), 1);
        else
            unsetenv("ZAV_GRID_DRAWING");
        TDeliveryRate floorBefore;
        if (FlatOut(rate)) {
            std::cerr << "floor of " << RateLabel(rate) << " for " << floorSeconds << " s...\n";
            floorBefore = DeliveryFloor(rate, floorSeconds);
        }
        {
            TMainForm form;
            form.show();
            RunEvents(300);
            if (const QScreen *screen = form.screen()) {
                const auto frame = TRefreshPacer::FrameOf(screen->refreshRate());
                floors.FrameMs = std::chrono::duration<double, std::milli>(frame).count();
                floors.ScreenRate = 1000.0 / floors.FrameMs;
            }
            TWindowWatch watch(form);
            // The first key event made picks the keyboard device, a QObject
            // that has to be created on this thread.
            { TProbeKey first; }
            TInputProbe probe(form);
            std::cerr << "rate " << rate << " for " << seconds << " s...\n";
            results.push_back(RunRate(form, watch, rate, seconds, serverPid));
            form.close();
        }
        if (FlatOut(rate)) {
            std::cerr << "floor of " << RateLabel(rate) << " for " << floorSeconds << " s...\n";
            const TDeliveryRate floorAfter = DeliveryFloor(rate, floorSeconds);
            TDeliveryRate &floor = results.back().Floor;
            floor.BlocksPerSecond = (floorBefore.BlocksPerSecond + floorAfter.BlocksPerSecond) / 2;
            if (floorBefore.CpuPercent >= 0 && floorAfter.CpuPercent >= 0)
                floor.CpuPercent = (floorBefore.CpuPercent + floorAfter.CpuPercent) / 2;
        }
    }

    fs::current_path(previousDir);
    fs::remove_all(workDir);

    const std::string table = Table(results, floors);
    std::cout << table;
    if (!tableFile.empty() && !WriteFile(tableFile, table)) return 1;
    if (!dataFile.empty()) {
        std::ostringstream data;
        for (const TRateResult &r : results) data << r.Rate << '\t' << Format("%.1f", r.BlocksPerSecond) << '\n';
        if (!WriteFile(dataFile, data.str())) return 1;
    }
    if (!runsFile.empty()) {
        std::ostringstream runs;
        for (const TRateResult &r : results)
            runs << r.Rate << '\t' << Format("%.1f", r.BlocksPerSecond) << '\t' << Format("%.2f", r.CpuPercent) << '\t'
                 << Format("%.2f", r.ServerCpuPercent) << '\t' << Format("%.1f", r.Floor.BlocksPerSecond) << '\n';
        if (!WriteFile(runsFile, runs.str())) return 1;
    }
    return 0;
}
