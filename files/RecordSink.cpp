/*
 * Writes a recording's bytes to a file through the system's own calls, with one TFileSink for
 * Windows and one for POSIX behind the same interface. Append continues from a running end
 * position, while WriteAt writes at a given offset and leaves that position alone. A failed Append
 * reports how many of its bytes got through, so that the caller can Truncate back to a known size
 * and go on. Failures become ERecordFileError with the file's shown name and the system's reason.
 * After Close the sink holds no file and must not be written to.
 */
#include "files/RecordSink.h"

#include <algorithm>
#include <string>
#include <system_error>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <cerrno>
#  include <fcntl.h>
#  include <sys/file.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

std::string Utf8(const std::filesystem::path &Path)
{
    const std::u8string text = Path.u8string();
    return std::string(text.begin(), text.end());
}

std::string SystemReason(int Code)
{
    return SystemReason(std::error_code(Code, std::system_category()));
}

// A zero code would give a success text, so it gets a neutral one.
std::string SystemReason(const std::error_code &Code)
{
    return Code ? Code.message() : "the system gave no reason";
}

namespace {

// Written matters only for a failed Append; the other callers leave it 0.
[[noreturn]] void Fail(const char *What, const std::filesystem::path &File, int Code, std::size_t Written = 0)
{
    throw ERecordFileError(std::string(What) + " " + Utf8(File) + ": " + SystemReason(Code), Written);
}

[[noreturn]] void RefuseLink(const std::filesystem::path &File)
{
    throw ERecordFileError("Cannot open " + Utf8(File) + ": it is a link, which is never written through");
}

#if defined(_WIN32)
class TFileSink final : public TRecordSink {
public:
    TFileSink(const std::filesystem::path &File, TSinkMode Mode, const std::filesystem::path &Shown) : file_(Shown)
    {
        // CREATE_NEW fails on any name in use, a link included; an existing
        // file is opened as itself, a link as the link, refused below.
        const bool create = Mode == TSinkMode::CreateNew;
        // No delete sharing: the file cannot be removed while it is written.
        // No write sharing either: a second writer is refused while it is open.
        handle_ = CreateFileW(File.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              create ? CREATE_NEW : OPEN_EXISTING,
                              create ? FILE_ATTRIBUTE_NORMAL : FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle_ == INVALID_HANDLE_VALUE) {
            // Read at once, since later system calls may replace the thread's last error.
            const DWORD error = GetLastError();
            if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
                throw ERecordFileBusy(Utf8(file_) + " is open for writing elsewhere");
            Fail(create ? "Cannot create" : "Cannot open", file_, static_cast<int>(error));
        }
        BY_HANDLE_FILE_INFORMATION info{};
        if (!create && GetFileInformationByHandle(handle_, &info) &&
            (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            // A constructor that throws gets no destructor call, so the handle is closed here.
            CloseHandle(handle_);
            handle_ = INVALID_HANDLE_VALUE;
            RefuseLink(file_);
        }
    }
    ~TFileSink() override
    {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }

    void Append(const char *Bytes, std::size_t Count) override
    {
        const std::size_t done = Write(end_, Bytes, Count);
        // Moves on by what was really written, also when the write stopped early, so end_ matches
        // the bytes in the file.
        end_ += done;
        if (done < Count) Fail("Cannot write", file_, static_cast<int>(GetLastError()), done);
    }
    void WriteAt(std::uint64_t Offset, const char *Bytes, std::size_t Count) override
    {
        if (Write(Offset, Bytes, Count) < Count) Fail("Cannot write", file_, static_cast<int>(GetLastError()));
    }
    void Sync() override
    {
        // No check for a removed file is needed here, as the handle was opened without delete
        // sharing.
        if (!FlushFileBuffers(handle_)) Fail("Cannot write", file_, static_cast<int>(GetLastError()));
    }
    void Truncate(std::uint64_t Size) override
    {
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(Size);
        // SetEndOfFile cuts at the file pointer, which is why it is moved first. Writes give their
        // own offset and do not depend on it.
        if (SetFilePointerEx(handle_, at, nullptr, FILE_BEGIN)) SetEndOfFile(handle_);
        end_ = Size;
    }
    void Close() override
    {
        // The member is cleared before closing, so that the destructor does not close the handle
        // again when this throws.
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        if (!CloseHandle(handle)) Fail("Cannot close", file_, static_cast<int>(GetLastError()));
    }

private:
    // The bytes written, fewer when the system refused the rest (the
    // reason left in GetLastError).
    std::size_t Write(std::uint64_t Offset, const char *Bytes, std::size_t Count)
    {
        std::size_t done = 0;
        while (done < Count) {
            OVERLAPPED at{};
            // The 64-bit offset goes in as two halves: 0x100000010 becomes Offset 0x10 and
            // OffsetHigh 1.
            at.Offset = static_cast<DWORD>(Offset + done);
            at.OffsetHigh = static_cast<DWORD>((Offset + done) >> 32);
            // WriteFile takes a 32-bit count, so large blocks go in pieces of at most 1 GiB: 2.5
            // GiB takes three calls.
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(Count - done, 1u << 30));
            DWORD written = 0;
            if (!WriteFile(handle_, Bytes + done, chunk, &written, &at)) break;
            // A write that succeeds with 0 bytes would repeat forever; it ends the loop with an
            // error code the caller can report.
            if (written == 0) {
                SetLastError(ERROR_DISK_FULL);
                break;
            }
            done += written;
        }
        return done;
    }

    std::filesystem::path file_;
    HANDLE handle_;
    // Where the next Append goes. It starts at 0 in both modes, so appending to an existing file
    // writes over it from the beginning.
    std::uint64_t end_ = 0;
};
#else
class TFileSink final : public TRecordSink {
public:
    TFileSink(const std::filesystem::path &File, TSinkMode Mode, const std::filesystem::path &Shown) : file_(Shown)
    {
        const bool create = Mode == TSinkMode::CreateNew;
        // O_NOFOLLOW: a link at the name fails the open (ELOOP), so no write
        // lands where it leads.
        fd_ = ::open(File.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | (create ? O_CREAT | O_EXCL : 0),
                     0644);
        if (fd_ < 0 && errno == ELOOP) RefuseLink(file_);
        if (fd_ < 0) Fail(create ? "Cannot create" : "Cannot open", file_, errno);
        // Held until the sink closes (or its process ends, however it ends),
        // so that a second writer of the same file knows it is not alone. A
        // file system without locks leaves the file unlocked.
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::close(fd_);
            fd_ = -1;
            throw ERecordFileBusy(Utf8(file_) + " is open for writing elsewhere");
        }
    }
    ~TFileSink() override
    {
        if (fd_ >= 0) ::close(fd_);
    }

    void Append(const char *Bytes, std::size_t Count) override
    {
        std::size_t done = 0;
        while (done < Count) {
            // The system may take only part of the bytes, so the rest is offered again; an
            // interrupted call is simply repeated.
            const ssize_t n = ::write(fd_, Bytes + done, Count - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) Fail("Cannot write", file_, n < 0 ? errno : ENOSPC, done);
            done += static_cast<std::size_t>(n);
        }
    }
    void WriteAt(std::uint64_t Offset, const char *Bytes, std::size_t Count) override
    {
        while (Count > 0) {
            // pwrite leaves the descriptor's position alone, so the next Append still continues at
            // the end.
            const ssize_t n = ::pwrite(fd_, Bytes, Count, static_cast<off_t>(Offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) Fail("Cannot write", file_, n < 0 ? errno : ENOSPC);
            Bytes += n;
            Count -= static_cast<std::size_t>(n);
            Offset += static_cast<std::uint64_t>(n);
        }
    }
    void Sync() override
    {
        // EINVAL means that the file does not support syncing, which is not counted as a failure.
        if (::fdatasync(fd_) != 0 && errno != EINVAL) Fail("Cannot write", file_, errno);
        struct stat info {};
        if (::fstat(fd_, &info) != 0) Fail("Cannot write", file_, errno);
        // POSIX lets an open file be deleted, and writes to it still succeed. A link count of 0
        // shows that no name leads to it any more.
        if (info.st_nlink == 0)
            throw ERecordFileError("The file " + Utf8(file_) + " was removed");
    }
    void Truncate(std::uint64_t Size) override
    {
        // ftruncate does not move the write position. If 30 bytes of a failed append follow 100
        // good ones, it stands at 130, and without the seek the next append would leave a gap of
        // zeros.
        if (::ftruncate(fd_, static_cast<off_t>(Size)) == 0) ::lseek(fd_, static_cast<off_t>(Size), SEEK_SET);
    }
    void Close() override
    {
        const int fd = fd_;
        fd_ = -1;
        // After EINTR the close is not tried again, as the descriptor may already be released and
        // its number reused.
        if (::close(fd) != 0 && errno != EINTR) Fail("Cannot close", file_, errno);
    }

private:
    std::filesystem::path file_;
    int fd_;
};
#endif

} // namespace

std::unique_ptr<TRecordSink> OpenFileSink(const std::filesystem::path &File, TSinkMode Mode)
{
    return std::make_unique<TFileSink>(File, Mode, File);
}

std::unique_ptr<TRecordSink> OpenFileSink(const std::filesystem::path &File, TSinkMode Mode,
                                          const std::filesystem::path &Shown)
{
    // File is the name opened; Shown appears only in messages.
    return std::make_unique<TFileSink>(File, Mode, Shown);
}
