// Where a recording's bytes go. The file sink writes through the system's
// own calls; tests put sinks in its place that fail when told to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

// A failure of the recording's file, its text ready for the operator.
class ERecordFileError : public std::runtime_error {
public:
    explicit ERecordFileError(const std::string &Text, std::size_t Written = 0)
        : std::runtime_error(Text), written_(Written)
    {
    }
    // Bytes of the failed Append that reached the file before it failed (a
    // full disk takes what fits, then refuses).
    std::size_t Written() const { return written_; }

private:
    std::size_t written_;
};

// The file is held by another writer (a recorder still writing it), which
// keeps it locked for as long as it writes.
class ERecordFileBusy : public ERecordFileError {
public:
    using ERecordFileError::ERecordFileError;
};

// A path as UTF-8, for messages and the .json, whatever the system's code
// page.
std::string Utf8(const std::filesystem::path &Path);
// The system's text for an error code; never a success text for a failure
// that came without a code.
std::string SystemReason(int Code);
std::string SystemReason(const std::error_code &Code);

class TRecordSink {
public:
    virtual ~TRecordSink() = default;
    // Each throws ERecordFileError.
    virtual void Append(const char *Bytes, std::size_t Count) = 0;
    virtual void WriteAt(std::uint64_t Offset, const char *Bytes, std::size_t Count) = 0;
    // Onto the medium, and a check that the file is still there.
    virtual void Sync() = 0;
    // Cuts the file back to Size bytes (after a failed append).
    virtual void Truncate(std::uint64_t Size) = 0;
    virtual void Close() = 0;
};

using TSinkOpener = std::function<std::unique_ptr<TRecordSink>(const std::filesystem::path &)>;

// Neither mode ever writes through a link: a name that is one is refused.
// Both hold the file locked against each other's writing (an exclusive
// advisory lock on POSIX, no write sharing on Windows) while the sink is
// open: Existing throws ERecordFileBusy for a file held so.
enum class TSinkMode {
    CreateNew,  // created; fails when the name exists, also as a link
    Existing,   // opened as it is, to write over its bytes
};

std::unique_ptr<TRecordSink> OpenFileSink(const std::filesystem::path &File, TSinkMode Mode = TSinkMode::CreateNew);
// The same, its messages naming Shown (the file a temporary stands for).
std::unique_ptr<TRecordSink> OpenFileSink(const std::filesystem::path &File, TSinkMode Mode,
                                          const std::filesystem::path &Shown);
