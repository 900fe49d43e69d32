// One recording: the blocks the delivery routine offers go through a
// bounded queue to a writer thread, which writes them to NAME.partial,
// flushes at least once a second and, when the recording ends, renames the
// file to NAME and completes NAME.json. Every offered block is either written
// or counted as dropped.
#pragma once

#include "acquisition/BlockQueue.h"
#include "acquisition/BlockTap.h"
#include "recording/RecordFormat.h"
#include "files/RecordSink.h"
#include "recording/Sidecar.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

struct TRecorderOptions {
    // About a second and a half at 10,000 blocks a second, for 17 MB.
    std::size_t QueueCapacity = 16384;
    // Short of a second by more than the writer's longest idle sleep.
    std::chrono::milliseconds FlushInterval{900};
    // Creates the .partial; it must not exist, not even as a link.
    TSinkOpener OpenSink = [](const std::filesystem::path &File) {
        return OpenFileSink(File, TSinkMode::CreateNew);
    };
    // Whether an existing NAME, NAME.partial or NAME.json is replaced (the
    // user said so) rather than refused.
    bool Overwrite = false;
};

// The recording's name already in use by one of its files.
class ERecordFileExists : public ERecordFileError {
public:
    using ERecordFileError::ERecordFileError;
};

// Throws ERecordFileError, saying why, when File cannot be a recording's
// name: its folder missing or not a folder, File a folder, a name too long
// for the files beside it; and ERecordFileExists when NAME, NAME.partial or
// NAME.json exists and Overwrite is false. Needs nothing from the library,
// so that it is checked before the library starts.
void CheckRecordFile(const std::filesystem::path &File, bool Overwrite);

class TRecorder final : public TBlockTap {
public:
    // Checks the name (CheckRecordFile), removes the files of an earlier
    // recording of that name when Options.Overwrite says so, creates
    // File + ".partial" and File + ".json" and starts the writer. Throws
    // ERecordFileError (nothing is left behind then) and
    // std::invalid_argument for an extension other than .csv and .npy.
    TRecorder(std::filesystem::path File, TRecordingInfo Info, TRecorderOptions Options = {});
    // Ends the recording as Finish("stopped") would, if it has not ended.
    ~TRecorder();
    TRecorder(const TRecorder &) = delete;
    TRecorder &operator=(const TRecorder &) = delete;

    // Delivery thread: the block with its index in the run. Never waits,
    // locks or allocates. Must not be called during or after Finish.
    void Offer(std::uint64_t Index, std::int64_t Stamp, const double *Values, std::size_t Count) noexcept override;

    // Any thread.
    TRecordCounts Counts() const;
    // The text of the failure that ended the writing, if one did.
    std::optional<std::string> Failure() const;
    const std::filesystem::path &File() const { return file_; }
    // The ClockNow() its t_s column counts from.
    std::int64_t Start() const { return start_; }

    // Writes what is queued, renames the data file to its name and completes
    // the .json, which says EndedBy, or the failure's text if one came first.
    // Returns that failure (or one of the ending itself); once only.
    std::optional<std::string> Finish(const std::string &EndedBy);

private:
    void Write();
    void WriteOut();
    void Flush();
    void Fail(const std::string &Text);

    std::filesystem::path file_, partial_;
    TRecordFormat format_;
    TRecorderOptions options_;
    TSidecar sidecar_;
    std::int64_t start_;  // ClockNow() when the recording began
    TBlockQueue queue_;
    std::unique_ptr<TRecordSink> sink_;

    // Delivery thread only (read by others).
    std::atomic<std::uint64_t> offered_{0}, short_{0};
    // Writer thread only (read by others).
    std::atomic<std::uint64_t> written_{0}, lost_{0}, bytes_{0};
    std::string buffer_;
    std::uint64_t buffered_ = 0;  // rows in buffer_

    std::atomic<bool> stop_{false}, failed_{false};
    mutable std::mutex failureMutex_;
    std::string failure_;
    bool finished_ = false;
    std::thread writer_;
    std::thread syncer_;  // the writer's flush in progress
};
