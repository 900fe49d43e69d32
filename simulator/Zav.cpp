// The simulated acquisition library: the four entry points and the delivery
// thread. Behaviour, formats and statuses are described in README.md.
#include "zav/Zav.h"

#include "simulator/ConfigText.h"
#include "simulator/Replay.h"
#include "simulator/SignalGenerator.h"
#include "simulator/SimStatus.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

using namespace ZavSim;
using TClock = std::chrono::steady_clock;

// A delivery thread that has fallen further behind its schedule than this
// (a slow callback, a debugger stop) drops the missed blocks instead of
// delivering them in one burst.
constexpr std::chrono::seconds MaxLag{1};

// Deadlines further away than this are treated as "never": a tiny rate must
// not overflow the clock's arithmetic.
constexpr double MaxWaitSeconds = 1e8;

// One start of acquisition. Its fields are guarded by TLibrary::Mutex.
struct TRun {
    TRun(TZavDataCallback Callback_, double HostRate_) : Callback(Callback_), HostRate(HostRate_) {}

    const TZavDataCallback Callback;
    const double HostRate;
    bool StopRequested = false;
    bool Retired = false;  // no longer current; counted in TLibrary::Retiring until it exits
    bool Exited = false;   // its thread has made its last delivery
    std::condition_variable Wake;
    std::thread Thread;    // moved out by whoever joins it
};

struct TLibrary {
    std::mutex Mutex;
    std::shared_ptr<const TSimConfig> Config = std::make_shared<const TSimConfig>(DefaultConfig());
    std::shared_ptr<const TReplay> Replay;  // the recording Config names, read whole
    std::uint64_t ConfigGeneration = 0;
    double BreakThreshold = 0;
    std::shared_ptr<TRun> Current;
    int Retiring = 0;                 // stopped runs whose thread may still deliver
    std::condition_variable Retired;  // signalled when Retiring drops
    int Stopping = 0;                 // stops waiting for a delivery thread; no start meanwhile
};

// Never destroyed: a delivery thread may still run while the process exits,
// and it must not find the library's state torn down by static destructors.
TLibrary &Library()
{
    static TLibrary *const library = new TLibrary;
    return *library;
}

// The run whose delivery thread this is, so that a stop from inside the
// callback is recognised and never joins its own thread.
thread_local TRun *ThisThreadRun = nullptr;

void RetireLocked(TLibrary &Lib, TRun &Run)
{
    Run.StopRequested = true;
    Run.Wake.notify_all();
    if (!Run.Retired && !Run.Exited) {
        Run.Retired = true;
        ++Lib.Retiring;
    }
}

class TDelivery {
public:
    TDelivery(TLibrary &Lib, std::shared_ptr<TRun> Run) : lib_(Lib), run_(std::move(Run)) {}

    void Loop(std::unique_lock<std::mutex> &Lock)
    {
        while (!run_->StopRequested) {
            const std::shared_ptr<const TSimConfig> config = lib_.Config;
            const std::uint64_t generation = lib_.ConfigGeneration;
            if (lib_.Replay != replay_)
                StartReplay(lib_.Replay);
            if (replay_ && row_ == replay_->Rows.size()) {
                // Replayed once: the run goes on, delivering nothing.
                run_->Wake.wait(Lock, [&] { return run_->StopRequested || lib_.ConfigGeneration != generation; });
                continue;
            }

            bool due;
            if (replay_ && replay_->Timing == TReplayTiming::Recorded) {
                due = WaitForRow(Lock, generation);
            } else {
                const bool flatOut = config->RateMode == TRateMode::FlatOut;
                const double rate = config->RateMode == TRateMode::Fixed ? config->Rate : run_->HostRate;
                Follow(flatOut, rate);
                due = flatOut || WaitForDeadline(Lock, generation);
            }
            if (!due)
                continue;  // stopped or reconfigured meanwhile: look again

            // Read only now that the block is due, so that a threshold set
            // during the wait applies to this very block.
            const double threshold = lib_.BreakThreshold;
            Lock.unlock();
            Deliver(*config, BreakDetectOn(threshold));
            Lock.lock();
        }
    }

private:
    // Every configuration that names a recording replays it from its first
    // row, its first pass starting now; at a rate, or back to the signals,
    // on a new schedule from now.
    void StartReplay(std::shared_ptr<const TReplay> Replay)
    {
        replay_ = std::move(Replay);
        row_ = 0;
        passStart_ = TClock::now();
        newSchedule_ = true;
    }

    // Waits until the next row is due at its recorded time, counted from the
    // start of the pass so that delivering takes nothing off the recorded
    // pace. False if woken first by a stop or a new configuration.
    bool WaitForRow(std::unique_lock<std::mutex> &Lock, std::uint64_t Generation)
    {
        const auto interrupted = [&] {
            return run_->StopRequested || lib_.ConfigGeneration != Generation;
        };
        const double offset = replay_->Rows[row_].Due;
        if (!(offset < MaxWaitSeconds)) {
            run_->Wake.wait(Lock, interrupted);
            return false;
        }
        const auto sinceStart = std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(offset));
        auto deadline = passStart_ + sinceStart;
        const auto now = TClock::now();
        if (now - deadline > MaxLag) {
            passStart_ = now - sinceStart;
            deadline = now;
        }
        return !(deadline <= now ? interrupted() : run_->Wake.wait_until(Lock, deadline, interrupted));
    }

    // The next row's values; after the last one, a loop starts its next pass
    // when that row was due.
    void NextRow()
    {
        const TReplayRow &row = replay_->Rows[row_];
        values_ = row.Values;
        if (++row_ == replay_->Rows.size() && replay_->Loop) {
            row_ = 0;
            passStart_ += std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(row.Due));
        }
    }

    // Keeps the schedule and the signal's clock in step with the rate in
    // force. A change starts a new schedule at the moment it is seen: the
    // first block at the new rate is due one new period later. Counting the
    // new rate from an earlier moment would make blocks due at once.
    void Follow(bool FlatOut, double Rate)
    {
        if (FlatOut != flatOut_ || Rate != rate_ || newSchedule_) {
            newSchedule_ = false;
            scheduleStart_ = TClock::now();
            due_ = 1;
            timeBase_ = Time();
            indexBase_ = index_;
            flatOut_ = FlatOut;
            rate_ = Rate;
        }
    }

    // Simulated time of the next block: a block stands for 1/rate seconds.
    double Time() const
    {
        return rate_ > 0 ? timeBase_ + static_cast<double>(index_ - indexBase_) / rate_ : timeBase_;
    }

    // Waits for the next block's deadline, counted from the start of the
    // schedule so that waiting and delivering take nothing off the rate.
    // False if woken first by a stop or a new configuration.
    bool WaitForDeadline(std::unique_lock<std::mutex> &Lock, std::uint64_t Generation)
    {
        const auto interrupted = [&] {
            return run_->StopRequested || lib_.ConfigGeneration != Generation;
        };
        const double offset = static_cast<double>(due_) / rate_;
        if (!(offset < MaxWaitSeconds)) {
            run_->Wake.wait(Lock, interrupted);
            return false;
        }
        auto deadline = scheduleStart_
            + std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(offset));
        const auto now = TClock::now();
        if (now - deadline > MaxLag) {
            scheduleStart_ = now;
            due_ = 0;
            deadline = now;
        }
        // A deadline already past needs no timed wait: at high rates that
        // wait alone would cap the rate well below the one asked for.
        if (deadline <= now ? interrupted() : run_->Wake.wait_until(Lock, deadline, interrupted))
            return false;
        ++due_;
        return true;
    }

    void Deliver(const TSimConfig &Config, bool DetectBreaks)
    {
        if (replay_)
            NextRow();
        else
            ComputeBlock(Config, DetectBreaks, index_, Time(), values_);
        ++index_;

        const std::uint32_t size = Config.BlockSize;
        if (block_.size() != size)
            block_.assign(size, 0xFF);  // everything past the channels stays 0xFF
        EncodeBlock(values_, block_.data(), size);
        try {
            run_->Callback(size == 0 ? nullptr : block_.data(), size);
        } catch (...) {
            // A C++ host's exception must not end the delivery thread or
            // cross into C code; the block is simply lost.
        }
    }

    TLibrary &lib_;
    std::shared_ptr<TRun> run_;
    std::shared_ptr<const TReplay> replay_;
    std::size_t row_ = 0;                 // the next row of replay_ to deliver
    TClock::time_point passStart_;        // of the current pass through replay_
    TClock::time_point scheduleStart_;
    std::uint64_t due_ = 1;
    bool flatOut_ = false;
    bool newSchedule_ = false;
    double rate_ = 0;
    std::uint64_t index_ = 0;
    std::uint64_t indexBase_ = 0;
    double timeBase_ = 0;
    TBlockValues values_{};
    std::vector<unsigned char> block_;
};

void DeliveryThread(std::shared_ptr<TRun> Run) noexcept
{
    TLibrary &lib = Library();
    ThisThreadRun = Run.get();
    std::unique_lock lock(lib.Mutex, std::defer_lock);
    try {
        TDelivery delivery(lib, Run);
        lock.lock();
        delivery.Loop(lock);
    } catch (...) {
        // Only memory can run out here; the run ends quietly and a stop
        // still succeeds.
    }
    if (!lock.owns_lock())
        lock.lock();
    Run->Exited = true;
    if (Run->Retired) {
        --lib.Retiring;
        lib.Retired.notify_all();
    }
}

} // namespace

extern "C" {

ZAV_API TZavStatus ZAV_CALL Zav_ConfigureBreakDetect(double Threshold, double Reserved)
{
    static_cast<void>(Reserved);  // reserved: accepted and ignored whatever its value
    TLibrary &lib = Library();
    std::lock_guard lock(lib.Mutex);
    lib.BreakThreshold = Threshold;
    return StatusOk;
}

ZAV_API TZavStatus ZAV_CALL Zav_ConfigureChannels(const char *Text, uint32_t Size)
{
    if (Text == nullptr && Size != 0)
        return StatusNullText;
    try {
        TParseResult parsed = ParseConfigText(Text == nullptr ? std::string_view() : std::string_view(Text, Size));
        if (!parsed.Ok)
            return BadLineStatus(parsed.Line);
        // Read outside the lock: a long recording must not hold up delivery.
        std::shared_ptr<const TReplay> replay;
        if (parsed.Config.Replay) {
            try {
                replay = LoadReplay(*parsed.Config.Replay);
            } catch (const std::bad_alloc &) {
                throw;
            } catch (...) {
                return BadReplayStatus(parsed.Config.Replay->Line);
            }
        }
        auto config = std::make_shared<const TSimConfig>(std::move(parsed.Config));

        TLibrary &lib = Library();
        std::lock_guard lock(lib.Mutex);
        lib.Config.swap(config);
        lib.Replay.swap(replay);
        ++lib.ConfigGeneration;
        if (lib.Current)
            lib.Current->Wake.notify_all();
        // The previous configuration and recording are released only after
        // the lock, in their destructors, keeping the delivery thread's waits
        // short.
    } catch (...) {
        return StatusNoMemory;
    }
    return StatusOk;
}

ZAV_API TZavStatus ZAV_CALL Zav_StartAcquisition(double Rate, TZavDataCallback Callback)
{
    if (Callback == nullptr)
        return StatusNullCallback;
    if (!(Rate > 0) || !std::isfinite(Rate))
        return StatusBadRate;
    TLibrary &lib = Library();
    std::lock_guard lock(lib.Mutex);
    if (lib.Current)
        return StatusAlreadyRunning;
    // A stop is waiting for a delivery to end (this call may well come from
    // that delivery's callback): a run started now would outlive the stop
    // that is about to return.
    if (lib.Stopping > 0)
        return StatusStopping;
    try {
        auto run = std::make_shared<TRun>(Callback, Rate);
        run->Thread = std::thread(DeliveryThread, run);
        lib.Current = std::move(run);
    } catch (...) {
        return StatusNoThread;
    }
    return StatusOk;
}

ZAV_API TZavStatus ZAV_CALL Zav_StopAcquisition(void)
{
    TLibrary &lib = Library();
    std::unique_lock lock(lib.Mutex);
    TRun *const self = ThisThreadRun;
    if (self != nullptr)
        self->StopRequested = true;

    if (lib.Current && lib.Current.get() == self) {
        // Called by the callback of the current run: joining would wait for
        // this very call to return. The thread sees the stop when the
        // callback returns and ends by itself.
        std::shared_ptr<TRun> run = std::move(lib.Current);
        RetireLocked(lib, *run);
        run->Thread.detach();
        return StatusOk;
    }

    // From here on this call waits for delivery threads, and every start is
    // refused until it returns: whatever the callbacks it waits for do, no
    // run is left delivering when it returns.
    ++lib.Stopping;
    if (lib.Current) {
        std::shared_ptr<TRun> run = std::move(lib.Current);
        RetireLocked(lib, *run);
        std::thread thread = std::move(run->Thread);
        lock.unlock();
        thread.join();
        lock.lock();
    }

    // A run stopped from its own callback may still be finishing that
    // delivery. The window thread waits for it; a delivery thread must not,
    // since the run being waited for could be its own.
    if (self == nullptr)
        lib.Retired.wait(lock, [&] { return lib.Retiring == 0; });
    --lib.Stopping;
    return StatusOk;
}

} // extern "C"
