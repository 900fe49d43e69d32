/*
 * Gathers what identifies a recording's library and configuration and turns it, with the
 * recording's times and counts, into JSON text. LibraryFileOf finds the file a loaded function
 * came from and has LibrarySha256 hash it; that hash is the one piece of state kept between calls,
 * guarded by a mutex. SummarizeConfig needs the configuration's full text, so it has to run before
 * that text is dropped. SidecarJson only formats what the caller filled in, and WithReserve pads a
 * text with spaces; writing the file is left to the caller.
 */
#include "recording/Sidecar.h"

#include "files/Json.h"
#include "files/RecordSink.h"
#include "files/ReadFile.h"
#include "files/Sha256.h"
#include "files/UtcTime.h"
#include "recording/RecordFormat.h"

#include <iterator>
#include <mutex>
#include <system_error>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#endif

#ifndef ZAV_VERSION
#  define ZAV_VERSION "unknown"
#endif

namespace {

// The library's hash, kept for as long as its file's path, size and time
// stay the same: the main window and its check window each ask for it, and a
// vendor's library or a test program holding the library may be tens of
// megabytes. A file whose time cannot be told is hashed each time.
std::string LibrarySha256(const TLibraryFile &Library)
{
    static std::mutex lock;
    // Holds one library only: asking for a second one replaces the first. An empty Sha256 means
    // that nothing is kept yet.
    static TLibraryFile known;
    if (Library.Modified) {
        const std::lock_guard<std::mutex> hold(lock);
        if (!known.Sha256.empty() && known.Path == Library.Path && known.Size == Library.Size &&
            known.Modified == Library.Modified)
            return known.Sha256;
    }
    std::string sha256;
    try {
        // Read and hashed without the lock held, so that a large file does not block another
        // caller; two callers at once may both hash it, and the later result stays.
        sha256 = Sha256Hex(ReadFileText(Library.Path));
    } catch (const std::exception &) {
        return ""; // unreadable: its path, size and time still tell it
    }
    if (!Library.Modified) return sha256;
    const std::lock_guard<std::mutex> hold(lock);
    known = Library;
    known.Sha256 = sha256;
    return sha256;
}

template <class T>
std::string OrNull(const std::optional<T> &Value, std::string (*Text)(const T &))
{
    return Value ? Text(*Value) : "null";
}

} // namespace

void SummarizeConfig(TRecordingInfo &Info)
{
    if (!Info.ConfigText) return;
    // Size and hash are taken before the text may be dropped below. A valid text of 65536 bytes is
    // kept, one of 65537 is not. Without a text the function has already returned, leaving figures
    // from an earlier call as they were.
    Info.ConfigSize = Info.ConfigText->size();
    Info.ConfigSha256 = Sha256Hex(*Info.ConfigText);
    if (Info.ConfigText->size() > ConfigTextLimit || !IsUtf8(*Info.ConfigText)) Info.ConfigText.reset();
}

TLibraryFile LibraryFileOf(const void *Symbol)
{
    TLibraryFile library;
#if defined(_WIN32)
    HMODULE module = nullptr;
    wchar_t name[32768];
    // The flags make Symbol an address inside the module instead of a name, and leave the module's
    // reference count alone, so there is nothing to free afterwards.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCWSTR>(Symbol), &module);
    // Through an import library the function's address may be the
    // program's own jump to it; the library is then the Zav.dll it imports.
    if (module == nullptr || module == GetModuleHandleW(nullptr)) module = GetModuleHandleW(L"Zav.dll");
    if (module) {
        // A path too long for the buffer comes back cut, with the buffer's size as its length;
        // Path then stays empty rather than wrong.
        const DWORD length = GetModuleFileNameW(module, name, static_cast<DWORD>(std::size(name)));
        if (length > 0 && length < std::size(name)) library.Path = Utf8(std::filesystem::path(name));
    }
#else
    Dl_info info{};
    if (dladdr(Symbol, &info) && info.dli_fname) {
        // Resolves links and relative parts; when that fails, the loader's own name for the file
        // is used.
        std::error_code error;
        const auto canonical = std::filesystem::canonical(info.dli_fname, error);
        library.Path = error ? std::string(info.dli_fname) : canonical.string();
    }
#endif
    if (!library.Path.empty()) {
        std::error_code error;
        const auto size = std::filesystem::file_size(library.Path, error);
        if (!error) library.Size = size;
        const auto modified = std::filesystem::last_write_time(library.Path, error);
        if (!error)
            library.Modified = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
                std::chrono::file_clock::to_sys(modified));
        // Comes last, since LibrarySha256 compares the path, size and time set above.
        library.Sha256 = LibrarySha256(library);
    }
    return library;
}

std::string SidecarJson(const TSidecar &Sidecar)
{
    const TRecordingInfo &info = Sidecar.Info;
    const auto text = [](const std::string &s) { return JsonString(s); };
    const auto time = [](const std::chrono::system_clock::time_point &t) { return JsonString(IsoUtc(t)); };
    std::string columns;
    for (const std::string &name : RecordColumnNames()) columns += (columns.empty() ? "" : ", ") + JsonString(name);

    std::string json = "{\n";
    json += "  \"program_version\": " + JsonString(ZAV_VERSION) + ",\n";
    json += "  \"started_utc\": " + time(Sidecar.Started) + ",\n";
    json += "  \"stopped_utc\": " + (Sidecar.Stopped ? time(*Sidecar.Stopped) : "null") + ",\n";
    json += "  \"library\": {\"path\": " + (info.Library.Path.empty() ? "null" : JsonString(info.Library.Path)) +
            ", \"size\": " + (info.Library.Size ? std::to_string(*info.Library.Size) : "null") +
            ", \"modified_utc\": " + (info.Library.Modified ? time(*info.Library.Modified) : "null") + "},\n";
    json += "  \"rate_asked\": " + JsonNumber(info.RateAsked) + ",\n";
    json += "  \"threshold_sent\": " + (info.ThresholdSent ? JsonNumber(*info.ThresholdSent) : "null") + ",\n";
    json += "  \"config_text\": " + (info.ConfigText ? text(*info.ConfigText) : "null") + ",\n";
    json += "  \"config_size\": " + (info.ConfigSize ? std::to_string(*info.ConfigSize) : "null") + ",\n";
    // Depends on ConfigSize, not on ConfigText: a text that was dropped is written as null while
    // its size and hash remain.
    json += "  \"config_sha256\": " + (info.ConfigSize ? JsonString(info.ConfigSha256) : "null") + ",\n";
    json += "  \"channels\": " + std::to_string(TRecordedBlock::MaxValues) + ",\n";
    json += "  \"columns\": [" + columns + "],\n";
    json += "  \"blocks_written\": " + std::to_string(Sidecar.Counts.Written) + ",\n";
    json += "  \"blocks_dropped\": " + (Sidecar.DroppedKnown ? std::to_string(Sidecar.Counts.Dropped) : "null") + ",\n";
    json += "  \"blocks_short\": " + (Sidecar.ShortKnown ? std::to_string(Sidecar.Counts.Short) : "null") + ",\n";
    json += "  \"ended_by\": " + (Sidecar.EndedBy ? text(*Sidecar.EndedBy) : "null") + "\n";
    return json + "}\n";
}

std::string WithReserve(const std::string &Text)
{
    return Text + std::string(SidecarReserve, ' ');
}

