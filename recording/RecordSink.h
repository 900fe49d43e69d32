// Where a recording's bytes go. The file sink writes through the system's
// own calls; tests put sinks in its place that fail when told to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>

// A failure of the recording's file, its text ready for the operator.
class ERecordFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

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

// Creates (or empties) File for writing.
std::unique_ptr<TRecordSink> OpenFileSink(const std::filesystem::path &File);
