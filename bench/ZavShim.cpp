#include "ZavShim.h"

#include "Zav.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <dlfcn.h>

namespace ZavShim {

std::int64_t NowNs() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TDeliveryStamps &DeliveryStamps()
{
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
    Function = reinterpret_cast<TFunction>(dlsym(Handle, Name));
    if (Function == nullptr) std::fprintf(stderr, "libZav.so has no %s\n", Name);
    return Function != nullptr;
}

TLibrary Load()
{
    TLibrary library;
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::string path = (error ? std::filesystem::path(".") : self.parent_path()) / "libZav.so";
    // Private, so that its entry points never stand in for the shim's.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "Cannot load %s: %s\n", path.c_str(), dlerror());
        return library;
    }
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
    if (!library.Loaded) std::exit(2);
    return library;
}

TZavDataCallback ProgramCallback = nullptr;

void ZAV_CALL StampedCallback(const void *Data, uint32_t Size)
{
    TDeliveryStamps &stamps = DeliveryStamps();
    // One delivery thread at a time, so the counters need no read-modify-write.
    const std::uint64_t block = stamps.Started.load(std::memory_order_relaxed);
    stamps.Ring[block & (TDeliveryStamps::RingSize - 1)].store(NowNs(), std::memory_order_relaxed);
    stamps.Started.store(block + 1, std::memory_order_release);
    ProgramCallback(Data, Size);
    stamps.Finished.store(block + 1, std::memory_order_release);
}

} // namespace

bool LoadLibrary()
{
    return Loaded().Loaded;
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
    return ZavShim::Library().StartAcquisition(Rate, Callback ? ZavShim::StampedCallback : nullptr);
}

TZavStatus ZAV_CALL Zav_StopAcquisition(void)
{
    return ZavShim::Library().StopAcquisition();
}

} // extern "C"
