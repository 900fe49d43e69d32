#include "files/WholeFile.h"

#include <atomic>
#include <cerrno>
#include <cwctype>
#include <functional>
#include <chrono>
#include <cstdint>
#include <random>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#  include <process.h>
#  include <thread>
#  include <windows.h>
#else
#  include <fcntl.h>
#  include <sys/file.h>
#  include <unistd.h>
#endif

namespace {

std::uint64_t Mixed(std::uint64_t Value)
{
    // splitmix64's finaliser: neighbouring counts give unrelated names.
    Value = (Value ^ (Value >> 30)) * 0xbf58476d1ce4e5b9ULL;
    Value = (Value ^ (Value >> 27)) * 0x94d049bb133111ebULL;
    return Value ^ (Value >> 31);
}

// Eight hex digits no other writer is using now: this process's own count,
// mixed with its id and a random start, so that another process (another
// check writing the same report name) draws other names.
std::string UniqueDigits()
{
    static const std::uint64_t start = [] {
        std::random_device random;
#if defined(_WIN32)
        const std::uint64_t process = static_cast<std::uint64_t>(_getpid());
#else
        const std::uint64_t process = static_cast<std::uint64_t>(::getpid());
#endif
        return (static_cast<std::uint64_t>(random()) << 32) ^ (process << 8) ^
               static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }();
    static std::atomic<std::uint64_t> count{0};
    const std::uint64_t value = Mixed(start + count.fetch_add(1, std::memory_order_relaxed));
    static constexpr char Hex[] = "0123456789abcdef";
    std::string digits(8, '0');
    for (int i = 0; i < 8; ++i) digits[static_cast<std::size_t>(i)] = Hex[(value >> (4 * i)) & 0xF];
    return digits;
}

// Held while a set of files is renamed into place, so that two writers of
// the same names (two checks saving one report name at once) each replace
// all of them in turn, never in between each other: the files then always
// hold one run. Writers of any name in the folder share the lock; each holds
// it only for its renames. Where it cannot be taken the renames go on
// without it, as they would on a system without such locks.
class TRenameLock {
public:
    explicit TRenameLock(const std::filesystem::path &File)
    {
        std::error_code error;
        const std::filesystem::path folder = std::filesystem::absolute(File, error).parent_path();
        if (error) return;
#if defined(_WIN32)
        std::wstring name = folder.wstring();
        for (wchar_t &c : name) c = static_cast<wchar_t>(towlower(c));
        name = L"Local\\ZavTestbed.WholeFiles." + std::to_wstring(std::hash<std::wstring>{}(name));
        mutex_ = CreateMutexW(nullptr, FALSE, name.c_str());
        if (mutex_ && WaitForSingleObject(mutex_, 30000) == WAIT_TIMEOUT) {
            CloseHandle(mutex_);
            mutex_ = nullptr;
        }
#else
        fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ >= 0) {
            int result;
            while ((result = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
            }
            if (result != 0) {
                ::close(fd_);
                fd_ = -1;
            }
        }
#endif
    }
    ~TRenameLock()
    {
#if defined(_WIN32)
        if (mutex_) {
            ReleaseMutex(mutex_);
            CloseHandle(mutex_);
        }
#else
        if (fd_ >= 0) ::close(fd_);
#endif
    }
    TRenameLock(const TRenameLock &) = delete;
    TRenameLock &operator=(const TRenameLock &) = delete;

private:
#if defined(_WIN32)
    HANDLE mutex_ = nullptr;
#else
    int fd_ = -1;
#endif
};

void RemoveQuietly(const std::filesystem::path &File)
{
    std::error_code ignored;
    std::filesystem::remove(File, ignored);
}

// Renames From onto To, replacing the name To (a link there included, never
// what it leads to).
std::error_code RenameOnto(const std::filesystem::path &From, const std::filesystem::path &To)
{
#if defined(_WIN32)
    // Windows refuses to replace a name that another writer is replacing at
    // that moment, or that a reader holds open without delete sharing (a
    // second check writing the same report, a virus scanner): such a
    // refusal passes within moments, so it is tried again for a while.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        if (MoveFileExW(From.c_str(), To.c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
        const DWORD code = GetLastError();
        if ((code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) ||
            std::chrono::steady_clock::now() >= until)
            return std::error_code(static_cast<int>(code), std::system_category());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
#else
    std::error_code error;
    std::filesystem::rename(From, To, error);
    return error;
#endif
}

// "a.csv", "a.csv and a.json", "a.csv, a.json and a.html"
std::string Listed(std::span<const TWholeFile> Files)
{
    std::string text;
    for (std::size_t i = 0; i < Files.size(); ++i) {
        if (i > 0) text += i + 1 == Files.size() ? " and " : ", ";
        text += Utf8(Files[i].File);
    }
    return text;
}

// What a failure left: "; a.csv and a.json stayed as they were", or, when
// the first Replaced of them were renamed into place already, that too.
std::string LeftText(std::span<const TWholeFile> Files, std::size_t Replaced)
{
    if (Files.size() < 2) return "";
    const auto stayed = Files.subspan(Replaced);
    std::string text = "; ";
    if (Replaced > 0) text += Listed(Files.first(Replaced)) + (Replaced == 1 ? " is" : " are") + " new, ";
    text += Listed(stayed) + (stayed.size() == 1 ? " stayed as it was" : " stayed as they were");
    if (Replaced > 0) text += ": they no longer hold one run";
    return text;
}

} // namespace

TTemporaryFile CreateTemporaryBeside(const std::filesystem::path &File)
{
    // A name in use (another writer's temporary, or a link planted there)
    // is passed over for the next; a handful of tries finds a free one.
    constexpr int Tries = 64;
    for (int attempt = 1;; ++attempt) {
        std::filesystem::path temporary = File;
        temporary += "." + UniqueDigits() + ".tmp";
        try {
            return {temporary, OpenFileSink(temporary, TSinkMode::CreateNew, File)};
        } catch (const ERecordFileError &) {
            std::error_code error;
            const bool taken = std::filesystem::symlink_status(temporary, error).type() !=
                               std::filesystem::file_type::not_found;
            if (!taken || attempt == Tries) throw;
        }
    }
}

void WriteWholeFiles(std::span<const TWholeFile> Files)
{
    // A folder in a file's place would fail its rename after others had
    // been renamed: it fails everything before anything is written.
    for (const TWholeFile &file : Files) {
        std::error_code error;
        if (std::filesystem::symlink_status(file.File, error).type() == std::filesystem::file_type::directory)
            throw ERecordFileError("Cannot write " + Utf8(file.File) + ": it is a folder" + LeftText(Files, 0));
    }
    std::vector<std::filesystem::path> temporaries;
    try {
        for (const TWholeFile &file : Files) {
            TTemporaryFile temporary = CreateTemporaryBeside(file.File);
            temporaries.push_back(temporary.Path);
            temporary.Sink->Append(file.Text.data(), file.Text.size());
            temporary.Sink->Sync();
            temporary.Sink->Close();
        }
    } catch (const ERecordFileError &error) {
        for (const auto &temporary : temporaries) RemoveQuietly(temporary);
        throw ERecordFileError(error.what() + LeftText(Files, 0));
    }
    const TRenameLock lock(Files[0].File);
    for (std::size_t i = 0; i < Files.size(); ++i) {
        const std::error_code error = RenameOnto(temporaries[i], Files[i].File);
        if (error) {
            for (std::size_t j = i; j < temporaries.size(); ++j) RemoveQuietly(temporaries[j]);
            throw ERecordFileError("Cannot write " + Utf8(Files[i].File) + ": " + SystemReason(error) +
                                   LeftText(Files, i));
        }
    }
}

void WriteWholeFile(const std::filesystem::path &File, const std::string &Text)
{
    const TWholeFile file{File, Text};
    WriteWholeFiles({&file, 1});
}

void CompleteWholeFile(const std::filesystem::path &File, const std::string &Text)
{
    std::string whole;
    try {
        WriteWholeFile(File, Text);
        return;
    } catch (const ERecordFileError &failure) {
        // No room for a second copy (a full disk, a quota): in place.
        whole = failure.what();
    }
    std::error_code error;
    const auto size = std::filesystem::file_size(File, error);
    if (error || size < Text.size()) throw ERecordFileError("Cannot complete " + Utf8(File) + " (" + whole + ")");
    try {
        auto sink = OpenFileSink(File, TSinkMode::Existing);
        // Spaces over the rest, in case the file cannot be shortened.
        const std::string padded = Text + std::string(static_cast<std::size_t>(size) - Text.size(), ' ');
        sink->WriteAt(0, padded.data(), padded.size());
        sink->Truncate(Text.size());
        sink->Sync();
        sink->Close();
    } catch (const ERecordFileError &failure) {
        throw ERecordFileError("Cannot complete " + Utf8(File) + " (" + failure.what() + ")");
    }
}
