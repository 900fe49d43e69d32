/*
 * Stands between a program and the simulated acquisition library to time the program's handling of
 * each block. Starting acquisition keeps the program's callback and gives the library
 * StampedCallback in its place; with the ready-made source, a thread started here calls
 * StampedCallback in a loop over precomputed blocks instead. Both paths thus meet in
 * StampedCallback, which stamps the block, calls the program and counts the block as finished. The
 * stamps and the kept callback are process-wide and rely on one delivery thread at a time. A
 * source chosen with UseSource counts from the next start.
 */
#include "bench/ZavShim.h"

#include "zav/Zav.h"

#include "simulator/ConfigText.h"
#include "simulator/SignalGenerator.h"
#include "simulator/SimStatus.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <dlfcn.h>
#include <pthread.h>
#include <time.h>

namespace ZavShim {

std::int64_t NowNs() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TDeliveryStamps &DeliveryStamps()
{
    // Built at the first call, which allocates 2^20 slots of 8 bytes, 8 MiB. The counters run on
    // across starts of acquisition.
    static TDeliveryStamps stamps;
    return stamps;
}

namespace {

struct TLibrary {
    TZavStatus(ZAV_CALL *ConfigureBreakDetect)(double, double) = nullptr;
    TZavStatus(ZAV_CALL *ConfigureChannels)(const char *, uint32_t) = nullptr;
    TZavStatus(ZAV_CALL *StartAcquisition)(double, TZavDataCallback) = nullptr;
    TZavStatus(ZAV_CALL *StopAcquisition)() = nullptr;
    bool Loaded = false;
};

template <class TFunction>
bool Resolve(void *Handle, const char *Name, TFunction &Function)
{
    // dlsym knows only the name, not the signature, so the member types of TLibrary must match the
    // library's functions.
    Function = reinterpret_cast<TFunction>(dlsym(Handle, Name));
    if (Function == nullptr) std::fprintf(stderr, "libZav.so has no %s\n", Name);
    return Function != nullptr;
}

TLibrary Load()
{
    TLibrary library;
    std::error_code error;
    // The program's own path finds the library beside it whatever the working directory; the
    // current directory serves only if the link cannot be read.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::string path = (error ? std::filesystem::path(".") : self.parent_path()) / "libZav.so";
    // Private, so that its entry points never stand in for the shim's.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "Cannot load %s: %s\n", path.c_str(), dlerror());
        return library;
    }
    // Loaded is true only with all four found; the first one missing ends the search and leaves
    // the later pointers null. The handle is never closed, so the pointers hold until the process
    // ends.
    library.Loaded = Resolve(handle, "Zav_ConfigureBreakDetect", library.ConfigureBreakDetect) &&
                     Resolve(handle, "Zav_ConfigureChannels", library.ConfigureChannels) &&
                     Resolve(handle, "Zav_StartAcquisition", library.StartAcquisition) &&
                     Resolve(handle, "Zav_StopAcquisition", library.StopAcquisition);
    return library;
}

const TLibrary &Loaded()
{
    static const TLibrary library = Load();
    return library;
}

const TLibrary &Library()
{
    const TLibrary &library = Loaded();
    // Load has already printed the reason. LoadLibrary asks Loaded() instead, to report a failure
    // without ending the process.
    if (!library.Loaded) std::exit(2);
    return library;
}

TZavDataCallback ProgramCallback = nullptr;

// The CPU clock of the thread that delivers, once it has delivered.
std::atomic<bool> HaveDeliveryClock{false};
// Not atomic: written before HaveDeliveryClock is set with release, and read only after an acquire
// load has seen it true.
clockid_t DeliveryClock{};
// Set after one attempt even if that fails, so that a thread does not ask for its clock again at
// each block.
thread_local bool ThisThreadClockKnown = false;
TSource Source = TSource::Simulated;

constexpr std::size_t BlockBytes = ZavSim::SimChannelCount * sizeof(double);
using TReadyBlock = std::array<unsigned char, BlockBytes>;

const std::vector<TReadyBlock> &ReadyBlocks()
{
    static const std::vector<TReadyBlock> blocks = [] {
        // A few seconds of the default signals at 20 blocks a second, so that
        // the grid's texts change as in a run.
        std::vector<TReadyBlock> result(256);
        const ZavSim::TSimConfig config = ZavSim::DefaultConfig();
        ZavSim::TBlockValues values{};
        for (std::size_t k = 0; k < result.size(); ++k) {
            // Block 40 is computed for 2.0 s; the 256 blocks cover 12.8 s, after which the
            // ready-made source begins again at block 0.
            ZavSim::ComputeBlock(config, false, k, static_cast<double>(k) / 20.0, values);
            ZavSim::EncodeBlock(values, result[k].data(), BlockBytes);
        }
        return result;
    }();
    return blocks;
}

void ZAV_CALL StampedCallback(const void *Data, uint32_t Size);

// The ready-made source's thread for one start.
class TReadyMadeRun {
public:
    TReadyMadeRun()
        : thread_([this] {
              const std::vector<TReadyBlock> &blocks = ReadyBlocks();
              for (std::size_t k = 0; !stop_.load(std::memory_order_relaxed); ++k) {
                  const TReadyBlock &block = blocks[k % blocks.size()];
                  StampedCallback(block.data(), static_cast<uint32_t>(block.size()));
              }
          })
    {
    }
    ~TReadyMadeRun()
    {
        // The join waits for a callback in progress, so none comes from this thread afterwards.
        // Destroying the run from inside the callback would make the thread join itself.
        stop_.store(true);
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;  // last: starts once the flag exists
};

std::unique_ptr<TReadyMadeRun> ReadyMade;

void ZAV_CALL StampedCallback(const void *Data, uint32_t Size)
{
    if (!ThisThreadClockKnown && !HaveDeliveryClock.load(std::memory_order_relaxed)) {
        if (pthread_getcpuclockid(pthread_self(), &DeliveryClock) == 0)
            HaveDeliveryClock.store(true, std::memory_order_release);
        ThisThreadClockKnown = true;
    }
    TDeliveryStamps &stamps = DeliveryStamps();
    // One delivery thread at a time, so the counters need no read-modify-write.
    const std::uint64_t block = stamps.Started.load(std::memory_order_relaxed);
    // The mask is the remainder by a power of two: block 1048577 goes to slot 1, over the stamp of
    // block 1. The release store of Started below makes the stamp visible to a reader that
    // acquires the new count.
    stamps.Ring[block & (TDeliveryStamps::RingSize - 1)].store(NowNs(), std::memory_order_relaxed);
    stamps.Started.store(block + 1, std::memory_order_release);
    ProgramCallback(Data, Size);
    stamps.Finished.store(block + 1, std::memory_order_release);
}

} // namespace

std::int64_t DeliveryThreadCpuNs() noexcept
{
    timespec time{};
    // A clock that can no longer be read, say because its thread has ended, gives -1 too.
    if (!HaveDeliveryClock.load(std::memory_order_acquire) || clock_gettime(DeliveryClock, &time) != 0) return -1;
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

bool LoadLibrary()
{
    // Computed here so that the work does not fall into the first ready-made run.
    ReadyBlocks();
    return Loaded().Loaded;
}

void UseSource(TSource NewSource)
{
    Source = NewSource;
}

} // namespace ZavShim

extern "C" {

TZavStatus ZAV_CALL Zav_ConfigureBreakDetect(double Threshold, double Reserved)
{
    return ZavShim::Library().ConfigureBreakDetect(Threshold, Reserved);
}

TZavStatus ZAV_CALL Zav_ConfigureChannels(const char *Text, uint32_t Size)
{
    return ZavShim::Library().ConfigureChannels(Text, Size);
}

TZavStatus ZAV_CALL Zav_StartAcquisition(double Rate, TZavDataCallback Callback)
{
    // Set before the library's thread exists, which makes it visible there.
    ZavShim::ProgramCallback = Callback;
    // Makes DeliveryThreadCpuNs return -1 until a delivery thread of this start has registered its
    // clock.
    ZavShim::HaveDeliveryClock.store(false);
    if (ZavShim::Source == ZavShim::TSource::ReadyMade && Callback != nullptr) {
        if (ZavShim::ReadyMade) return ZavSim::StatusAlreadyRunning;
        ZavShim::ReadyMade = std::make_unique<ZavShim::TReadyMadeRun>();
        return 0;
    }
    // A null callback is passed on as null, for the library to judge; StampedCallback would
    // otherwise call through it.
    return ZavShim::Library().StartAcquisition(Rate, Callback ? ZavShim::StampedCallback : nullptr);
}

TZavStatus ZAV_CALL Zav_StopAcquisition(void)
{
    // Joins the ready-made thread, if there is one; does nothing when the blocks came from the
    // library.
    ZavShim::ReadyMade.reset();
    return ZavShim::Library().StopAcquisition();
}

} // extern "C"
