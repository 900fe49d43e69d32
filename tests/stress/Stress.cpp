// Stress run: the real window on the simulated library delivering as fast as
// it can, while Run is toggled over and over and the window is resized; at the
// end the window is closed while acquisition runs. Prints what was handled and
// how memory and the close behaved; exits non-zero on a stall of the window
// thread (deadlock), on memory that keeps growing, on any error shown, and on
// a delivery after the window is gone.
//
//   stress [--seconds S] [--toggles N] [--stall S] [--memory-trace]
//                                         (defaults 60 s, 1000 toggles, 10 s)
//
// Runs in a fresh temporary folder holding a "Config.txt" that sets the
// library's flat-out rate. Set QT_QPA_PLATFORM=offscreen where there is no
// display.
#include "qt/Application.h"
#include "qt/CaptionLabel.h"
#include "state/ChannelTable.h"
#include "qt/ErrorBox.h"
#include "tests/support/GuiTestSupport.h"
#include "qt/MainUnit.h"
#include "tests/support/OffscreenMessages.h"
#include "qt/PaintBox.h"
#include "qt/QtCanvas.h"
#include "zav/Zav.h"

#include <QCheckBox>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer holds freed memory back (256 MiB by default) before it
// reuses it, which looks like growth; a small hold keeps the memory check
// meaningful in that build too. ASAN_OPTIONS can still set it otherwise.
extern "C" const char *__asan_default_options()
{
    return "quarantine_size_mb=16";
}
#endif

// Growth of resident memory allowed between the second and the last quarter
// of the run: the larger of a fixed margin and a share of what was resident.
// The sanitizers' own bookkeeping grows with every fresh address the program
// touches, so their builds get a wider margin.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double MemoryMarginKiB = 16 * 1024, MemoryMarginShare = 0.15;
#else
constexpr double MemoryMarginKiB = 4 * 1024, MemoryMarginShare = 0.05;
#endif

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

namespace {

// ---- Counting every delivery on its way from the library to the program.

std::atomic<std::uint64_t> Deliveries{0};
std::atomic<TZavDataCallback> ProgramCallback{nullptr};

void ZAV_CALL CountingCallback(const void *Data, uint32_t Size)
{
    Deliveries.fetch_add(1, std::memory_order_relaxed);
    ProgramCallback.load()(Data, Size);
}

} // namespace

// Stands between the program and the library's own entry point (found next in
// the lookup order), handing the library a callback that counts.
extern "C" TZavStatus ZAV_CALL Zav_StartAcquisition(double Rate, TZavDataCallback Callback)
{
    using TStart = TZavStatus(ZAV_CALL *)(double, TZavDataCallback);
    static const auto real = reinterpret_cast<TStart>(dlsym(RTLD_NEXT, "Zav_StartAcquisition"));
    if (real == nullptr) {
        std::fprintf(stderr, "stress: the library's Zav_StartAcquisition cannot be found\n");
        std::abort();
    }
    ProgramCallback = Callback;
    return real(Rate, Callback ? CountingCallback : nullptr);
}

namespace {

struct TOptions {
    double Seconds = 60;
    int Toggles = 1000;
    double StallSeconds = 10;
    bool MemoryTrace = false;  // print every resident-memory sample
};

[[noreturn]] void Usage(const char *Problem)
{
    std::fprintf(stderr, "stress: %s\nusage: stress [--seconds S] [--toggles N] [--stall S] [--memory-trace]\n", Problem);
    std::exit(2);
}

TOptions ParseOptions(int Argc, char **Argv)
{
    TOptions options;
    for (int i = 1; i < Argc; ++i) {
        const std::string name = Argv[i];
        if (name == "--help" || name == "-h") Usage("options");
        if (name == "--memory-trace") {
            options.MemoryTrace = true;
            continue;
        }
        if (i + 1 >= Argc) Usage("an option lacks its value");
        char *end = nullptr;
        const double value = std::strtod(Argv[++i], &end);
        if (end == Argv[i] || *end != '\0' || !(value >= 0)) Usage("an option's value is not a number");
        if (name == "--seconds") options.Seconds = value;
        else if (name == "--toggles") options.Toggles = static_cast<int>(value);
        else if (name == "--stall") options.StallSeconds = value;
        else Usage("unknown option");
    }
    if (options.Seconds <= 0 || options.StallSeconds <= 0) Usage("durations must be above 0");
    return options;
}

// ---- Resident memory, from /proc/self/status, in KiB.

struct TMemory {
    long RssKiB = 0;   // VmRSS: now
    long PeakKiB = 0;  // VmHWM: highest so far
    // RssAnon: what the program itself holds (heap, stacks, buffers), for
    // the growth check. Pages of libraries and fonts that code first run
    // later in the run reads in (the toolkit's text shaping, say) are
    // resident as well, but are no growth of the program's memory.
    long AnonKiB = 0;
};

TMemory ReadMemory()
{
    TMemory memory;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) memory.RssKiB = std::atol(line.c_str() + 6);
        if (line.rfind("VmHWM:", 0) == 0) memory.PeakKiB = std::atol(line.c_str() + 6);
        if (line.rfind("RssAnon:", 0) == 0) memory.AnonKiB = std::atol(line.c_str() + 8);
    }
    if (memory.AnonKiB == 0) memory.AnonKiB = memory.RssKiB;  // a kernel without the split
    return memory;
}

// ---- The watchdog: the window thread beats; a stop of the beat for too long
// ends the run with a message. It also samples resident memory.

class TWatchdog {
public:
    explicit TWatchdog(double StallSeconds) : stall_(StallSeconds), thread_([this] { Watch(); }) {}
    ~TWatchdog()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    // Window thread: called from a timer, and around long steps.
    void Beat() { beats_.fetch_add(1, std::memory_order_relaxed); }
    void Phase(const char *Name) { phase_.store(Name); }

    struct TSample {
        double Seconds;
        long RssKiB;   // all resident memory
        long AnonKiB;  // the program's own of it
    };
    std::vector<TSample> Samples()
    {
        std::lock_guard lock(mutex_);
        return samples_;
    }

private:
    void Watch()
    {
        const auto start = TClock::now();
        auto lastChange = start;
        std::uint64_t lastBeats = beats_.load();
        std::unique_lock lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return done_; })) {
            const auto now = TClock::now();
            const TMemory memory = ReadMemory();
            samples_.push_back({std::chrono::duration<double>(now - start).count(), memory.RssKiB, memory.AnonKiB});
            const std::uint64_t beats = beats_.load();
            if (beats != lastBeats) {
                lastBeats = beats;
                lastChange = now;
            } else if (now - lastChange > std::chrono::duration<double>(stall_)) {
                std::fprintf(stderr,
                             "stress: FAILED: the window thread made no progress for %.0f s while %s "
                             "(deadlock); %llu deliveries so far\n",
                             stall_, phase_.load(), static_cast<unsigned long long>(Deliveries.load()));
                std::fflush(stderr);
                std::abort();
            }
        }
    }

    const double stall_;
    std::atomic<std::uint64_t> beats_{0};
    std::atomic<const char *> phase_{"starting"};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::vector<TSample> samples_;
    std::thread thread_;  // last: starts once everything else exists
};

// ---- Counting what the window draws and handles.

class TCountingCanvas : public TQtCanvas {
public:
    // The grid assigns the font once at the start of every drawing.
    void AssignFont(const TFont &Font) override
    {
        ++Draws;
        TQtCanvas::AssignFont(Font);
    }
    std::uint64_t Draws = 0;
};

double Mean(const std::vector<long> &Values)
{
    double sum = 0;
    for (const long v : Values) sum += static_cast<double>(v);
    return Values.empty() ? 0 : sum / static_cast<double>(Values.size());
}

} // namespace

int main(int argc, char **argv)
{
    const TOptions options = ParseOptions(argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("LC_ALL", "C", 1);

    std::optional<TScratchDirectory> folder;
    try {
        folder.emplace("zav-stress-");
    } catch (const std::exception &e) {
        std::fprintf(stderr, "stress: %s\n", e.what());
        return 2;
    }
    std::ofstream(ConfigFileName) << "# as fast as the library can\nrate max\n";
    QuietOffscreenMessages();
    TApplication application(argc, argv);
    std::vector<std::string> boxes;
    SetErrorPresenter([&](const std::string &Message) { boxes.push_back(Message); });

    TWatchdog watchdog(options.StallSeconds);
    auto *form = new TMainForm;
    auto canvas = std::make_unique<TCountingCanvas>();
    TCountingCanvas *counting = canvas.get();
    form->ResultPaint->SetCanvas(std::move(canvas));
    TRefreshCounter refreshes;
    form->installEventFilter(&refreshes);
    form->show();

    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { watchdog.Beat(); });
    heartbeat.start(50);

    // Run is toggled at even intervals over the run (toggle k at k/(N+1) of
    // it), the window resized every 40 ms through sizes that include one too
    // narrow for any cell. One pacing timer does both, catching up on whatever
    // fell due while the window thread was busy.
    static const QSize sizes[] = {{800, 700}, {300, 200}, {18, 150}, {1600, 1000}, {560, 680}, {568, 707}, {421, 333}};
    // Every size once, each shown, before the run: the window's buffers for
    // the largest belong to the warm-up, however late a busy window would
    // first get to paint at it during the run.
    for (const QSize &size : sizes) {
        form->resize(size);
        const std::uint64_t drawsBefore = counting->Draws;
        const auto shown = TClock::now();
        while ((counting->Draws == drawsBefore || TClock::now() - shown < std::chrono::milliseconds(30)) &&
               TClock::now() - shown < std::chrono::seconds(2))
            QCoreApplication::processEvents();
    }
    form->resize(560, 680);
    QCoreApplication::processEvents();
    const double runMs = options.Seconds * 1000;
    int toggles = 0, resizes = 0;
    const auto start = TClock::now();
    QTimer pacer;
    QObject::connect(&pacer, &QTimer::timeout, [&] {
        const double elapsedMs = std::chrono::duration<double, std::milli>(TClock::now() - start).count();
        const auto togglesDue = static_cast<int>(
            std::min<double>(options.Toggles, elapsedMs * (options.Toggles + 1) / runMs));
        while (toggles < togglesDue) {
            form->TestCheck->click();
            ++toggles;
        }
        if (elapsedMs >= 40.0 * (resizes + 1)) {
            form->resize(sizes[resizes % std::size(sizes)]);
            ++resizes;
        }
    });
    pacer.setTimerType(Qt::PreciseTimer);
    pacer.start(2);

    watchdog.Phase("running");
    double runSeconds = 0;
    TClock::time_point closeStart;
    bool closedMidStream = false;
    std::uint64_t deliveriesAtRunEnd = 0;

    QTimer::singleShot(static_cast<int>(runMs), Qt::PreciseTimer, [&] {
        pacer.stop();
        // Toggles the busy window thread has not caught up on yet.
        while (toggles < options.Toggles) {
            form->TestCheck->click();
            ++toggles;
        }
        runSeconds = std::chrono::duration<double>(TClock::now() - start).count();
        deliveriesAtRunEnd = Deliveries.load();
        // Close while acquisition runs: tick Run if the toggling left it
        // clear, and wait for a delivery to be sure the stream is on.
        if (!form->TestCheck->isChecked()) form->TestCheck->click();
        watchdog.Phase("waiting for deliveries before the close");
        const std::uint64_t before = Deliveries.load();
        auto *waiter = new QTimer(&application);
        QObject::connect(waiter, &QTimer::timeout, [&, waiter, before] {
            const bool flowing = Deliveries.load() > before;
            if (!flowing && TClock::now() - start < std::chrono::duration<double>(options.Seconds + 5)) return;
            waiter->stop();
            closedMidStream = flowing && form->TestCheck->isChecked();
            watchdog.Phase("closing the window");
            closeStart = TClock::now();
            form->close();
            QCoreApplication::exit(0);
        });
        waiter->start(1);
    });

    application.exec();
    heartbeat.stop();
    const std::uint64_t draws = counting->Draws;  // the canvas goes with the window
    // As at the program's end: the error list goes, then the window.
    Errors.clear();
    form->hide();
    delete form;
    const double closeMs = std::chrono::duration<double, std::milli>(TClock::now() - closeStart).count();
    watchdog.Phase("finished");
    watchdog.Beat();

    const std::uint64_t deliveriesAtClose = Deliveries.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::uint64_t lateDeliveries = Deliveries.load() - deliveriesAtClose;
    const TMemory memory = ReadMemory();

    // Resident memory over the run, later against earlier: the mean of the
    // last quarter against the mean of the second (the first quarter is
    // warm-up: caches filling, and in sanitizer builds the sanitizer's own
    // tables). Memory that levels off passes; memory that keeps growing at a
    // rate r shows as r x T/2.
    // The growth is that of the program's own memory; the share allowed is
    // of all that is resident, as it always was.
    std::vector<long> secondQuarter, lastQuarter, secondQuarterAll;
    for (const auto &sample : watchdog.Samples()) {
        if (options.MemoryTrace)
            std::printf("memory at %6.2f s: %ld KiB, %ld KiB of its own\n", sample.Seconds, sample.RssKiB,
                        sample.AnonKiB);
        if (sample.Seconds > runSeconds) break;
        if (sample.Seconds >= runSeconds / 4 && sample.Seconds < runSeconds / 2) {
            secondQuarter.push_back(sample.AnonKiB);
            secondQuarterAll.push_back(sample.RssKiB);
        }
        if (sample.Seconds >= runSeconds * 3 / 4) lastQuarter.push_back(sample.AnonKiB);
    }
    const double earlier = Mean(secondQuarter), later = Mean(lastQuarter);
    const double allowedGrowth = std::max(MemoryMarginKiB, MemoryMarginShare * Mean(secondQuarterAll));

    std::vector<std::string> failures;
    if (deliveriesAtRunEnd == 0) failures.push_back("the library delivered nothing");
    if (draws == 0 || refreshes.Refreshes == 0) failures.push_back("nothing was drawn");
    if (!closedMidStream) failures.push_back("the window was not closed mid-stream");
    if (lateDeliveries != 0) failures.push_back(std::to_string(lateDeliveries) + " deliveries after the window closed");
    if (!boxes.empty()) failures.push_back("error box: " + boxes.front());
    if (later - earlier > allowedGrowth)
        failures.push_back("resident memory of its own kept growing: " + std::to_string(static_cast<long>(earlier)) +
                           " KiB on average in the second quarter of the run, " +
                           std::to_string(static_cast<long>(later)) + " KiB in the last");

    std::printf("stress: %.1f s flat out, Run toggled %d times, %d resizes\n", runSeconds, toggles, resizes);
    std::printf("deliveries handled:          %llu (%.0f per second)\n",
                static_cast<unsigned long long>(deliveriesAtClose), deliveriesAtRunEnd / std::max(runSeconds, 1e-9));
    std::printf("refresh notifications:       %llu\n", static_cast<unsigned long long>(refreshes.Refreshes));
    std::printf("grid drawings:               %llu\n", static_cast<unsigned long long>(draws));
    std::printf("own resident memory (RssAnon), mean of 2nd / last quarter: %.0f / %.0f KiB (allowed growth %.0f)\n", earlier,
                later, allowedGrowth);
    std::printf("peak resident memory (VmHWM): %ld KiB\n", memory.PeakKiB);
    std::printf("final resident memory (VmRSS): %ld KiB\n", memory.RssKiB);
    std::printf("close took:                  %.1f ms\n", closeMs);
    for (const auto &failure : failures) std::printf("FAILED: %s\n", failure.c_str());
    std::printf("stress: %s\n", failures.empty() ? "ok" : "FAILED");
    return failures.empty() ? 0 : 1;
}
