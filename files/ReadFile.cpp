#include "files/ReadFile.h"

#include <filesystem>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <cerrno>
#  include <fcntl.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

namespace {

[[noreturn]] void ThrowOpenError(const std::string &FileName)
{
    throw EFOpenError("Cannot open file " + FileName);
}

[[noreturn]] void ThrowTooLarge(const std::string &FileName, std::uint64_t Size, std::uint64_t MaxSize)
{
    throw EFileTooLarge("File " + FileName + " is too large: " + std::to_string(Size) +
                        " bytes, at most " + std::to_string(MaxSize) + " can be passed on");
}

#if defined(_WIN32)
// File names are UTF-8, also where the system's narrow names are not.
std::filesystem::path PathOf(const std::string &FileName)
{
    return std::filesystem::path(std::u8string(FileName.begin(), FileName.end()));
}

class TFile {
public:
    explicit TFile(const std::string &FileName)
    {
        const std::wstring wide = PathOf(FileName).wstring();
        handle_ = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle_ == INVALID_HANDLE_VALUE) ThrowOpenError(FileName);
    }
    ~TFile() { CloseHandle(handle_); }
    TFile(const TFile &) = delete;
    TFile &operator=(const TFile &) = delete;

    std::uint64_t Size() const
    {
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(handle_, &size)) throw std::runtime_error("Cannot read the size of the file");
        return static_cast<std::uint64_t>(size.QuadPart);
    }
    // One read request; the number of bytes read.
    std::size_t Read(char *Buffer, std::size_t Count)
    {
        DWORD read = 0;
        if (!ReadFile(handle_, Buffer, static_cast<DWORD>(Count), &read, nullptr))
            throw std::runtime_error("Cannot read the file");
        return read;
    }

private:
    HANDLE handle_;
};
#else
class TFile {
public:
    explicit TFile(const std::string &FileName)
    {
        // Non-blocking, so that a named pipe lying there does not hang the
        // window waiting for a writer; regular files ignore the flag.
        fd_ = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0) ThrowOpenError(FileName);
    }
    ~TFile() { ::close(fd_); }
    TFile(const TFile &) = delete;
    TFile &operator=(const TFile &) = delete;

    std::uint64_t Size() const
    {
        struct stat info {};
        if (::fstat(fd_, &info) != 0) throw std::runtime_error("Cannot read the size of the file");
        return S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
    }
    // The system may hand over a large file in parts, so the request is
    // repeated until it is complete or the file ends.
    std::size_t Read(char *Buffer, std::size_t Count)
    {
        std::size_t done = 0;
        while (done < Count) {
            const ssize_t n = ::read(fd_, Buffer + done, Count - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw std::runtime_error("Cannot read the file");
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

private:
    int fd_;
};
#endif

} // namespace

std::string ReadFileText(const std::string &FileName, std::uint64_t MaxSize)
{
    TFile file(FileName);
    const std::uint64_t size = file.Size();
    if (size > MaxSize) ThrowTooLarge(FileName, size, MaxSize);
    std::string text(static_cast<std::size_t>(size), '\0');
    const std::size_t read = size ? file.Read(text.data(), text.size()) : 0;
    text.resize(read);
    return text;
}
