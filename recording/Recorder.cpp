#include "recording/Recorder.h"

#include "state/Clock.h"
#include "files/WholeFile.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#if !defined(_WIN32)
#  include <unistd.h>
#endif

namespace {

// Rows are handed to the system in pieces of about this size.
constexpr std::size_t WriteSize = 1 << 20;

std::filesystem::path WithSuffix(std::filesystem::path File, const char *Suffix)
{
    File += Suffix;
    return File;
}

TRecordFormat FormatOrThrow(const std::filesystem::path &File)
{
    if (const auto format = FormatOfFile(File)) return *format;
    throw std::invalid_argument("A recording is a .csv or a .npy file: " + Utf8(File));
}

// The longest name made beside the recording: its .json's temporary copy.
const std::string LongestSuffix = ".json." + std::string(TemporarySuffixLength - 5, 'X') + ".tmp";

std::size_t LongestName(const std::filesystem::path &Folder)
{
#if defined(_WIN32)
    (void)Folder;
    return 255;  // UTF-16 units
#else
    const long longest = ::pathconf(Folder.c_str(), _PC_NAME_MAX);
    return longest > 0 ? static_cast<std::size_t>(longest) : 255;
#endif
}

std::string FolderText(const std::filesystem::path &Folder)
{
    return Folder.empty() ? "the current folder" : "the folder " + Utf8(Folder);
}

} // namespace

void CheckRecordFile(const std::filesystem::path &File, bool Overwrite)
{
    FormatOrThrow(File);
    const std::filesystem::path folder = File.parent_path();
    std::error_code error;
    if (!folder.empty()) {
        const auto status = std::filesystem::status(folder, error);
        if (status.type() == std::filesystem::file_type::not_found)
            throw ERecordFileError("Cannot record to " + Utf8(File) + ": " + FolderText(folder) + " does not exist");
        if (!error && !std::filesystem::is_directory(status))
            throw ERecordFileError("Cannot record to " + Utf8(File) + ": " + Utf8(folder) + " is not a folder");
    }
    if (std::filesystem::is_directory(File, error))
        throw ERecordFileError("Cannot record to " + Utf8(File) + ": it is a folder; give a file name in it");
    const std::size_t length = File.filename().native().size() + LongestSuffix.size();
    const std::size_t longest = LongestName(folder.empty() ? std::filesystem::path(".") : folder);
    if (length > longest)
        throw ERecordFileError("Cannot record to " + Utf8(File) + ": the name is too long for " +
                               FolderText(folder) + ", whose names may have " + std::to_string(longest) +
                               " characters: " + std::to_string(longest - (length - File.filename().native().size())) +
                               " at most for a recording, to leave room for its .json's temporary copy beside it");
    if (Overwrite) return;
    for (const char *suffix : {"", ".partial", ".json"}) {
        const std::filesystem::path name = WithSuffix(File, suffix);
        // A link counts as taken, whether or not it leads anywhere.
        if (std::filesystem::symlink_status(name, error).type() != std::filesystem::file_type::not_found && !error)
            throw ERecordFileExists(Utf8(name.filename()) + " already exists in " + FolderText(folder));
    }
}

TRecorder::TRecorder(std::filesystem::path File, TRecordingInfo Info, TRecorderOptions Options)
    : file_(std::move(File)), partial_(WithSuffix(file_, ".partial")), format_(FormatOrThrow(file_)),
      options_(std::move(Options)), queue_(options_.QueueCapacity)
{
    CheckRecordFile(file_, options_.Overwrite);
    if (options_.Overwrite) {
        // An old data file would otherwise sit beside the new .json until
        // the new one replaced it; a link goes, never what it leads to.
        for (const char *suffix : {"", ".partial", ".json"}) {
            std::error_code error;
            std::filesystem::remove(WithSuffix(file_, suffix), error);
            if (error)
                throw ERecordFileError("Cannot overwrite " + Utf8(WithSuffix(file_, suffix)) + ": " +
                                       SystemReason(error));
        }
    }
    sidecar_.Info = std::move(Info);
    SummarizeConfig(sidecar_.Info);
    sidecar_.Started = std::chrono::system_clock::now();
    buffer_.reserve(WriteSize + NpyRowSize * 64);

    sink_ = options_.OpenSink(partial_);
    try {
        const std::string header = FileHeader(format_);
        sink_->Append(header.data(), header.size());
        bytes_ = header.size();
        WriteWholeFile(WithSuffix(file_, ".json"), WithReserve(SidecarJson(sidecar_)));
    } catch (...) {
        sink_.reset();
        std::error_code ignored;
        std::filesystem::remove(partial_, ignored);
        throw;
    }
    start_ = ClockNow();
    writer_ = std::thread([this] { Write(); });
}

TRecorder::~TRecorder()
{
    if (!finished_) Finish("stopped");
}

void TRecorder::Offer(std::uint64_t Index, std::int64_t Stamp, const double *Values, std::size_t Count) noexcept
{
    offered_.store(offered_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (Count < TRecordedBlock::MaxValues)
        short_.store(short_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    queue_.TryPush(Index, Stamp, Values, Count);
}

TRecordCounts TRecorder::Counts() const
{
    TRecordCounts counts;
    counts.Written = written_.load();
    counts.Dropped = queue_.Dropped() + lost_.load();
    counts.Short = short_.load();
    counts.Bytes = bytes_.load();
    return counts;
}

std::optional<std::string> TRecorder::Failure() const
{
    if (!failed_.load()) return std::nullopt;
    std::lock_guard lock(failureMutex_);
    return failure_;
}

void TRecorder::Fail(const std::string &Text)
{
    std::lock_guard lock(failureMutex_);
    if (failed_.load()) return;
    failure_ = Text;
    failed_.store(true);
}

void TRecorder::Write()
{
    using Clock = std::chrono::steady_clock;
    auto nextFlush = Clock::now() + options_.FlushInterval;
    // Every block starts over from 1 ms: at 20 blocks a second the writer
    // wakes a few times per block, and a flood that begins meanwhile fills
    // at most 16 ms of the queue.
    TIdleBackOff idle(std::chrono::milliseconds(16));
    for (;;) {
        // Read before draining: once the delivery routine has let go of the
        // recorder and the queue is empty, nothing more can come.
        const bool stopping = stop_.load();
        std::size_t taken = 0;
        while (const TRecordedBlock *block = queue_.Front()) {
            if (failed_.load(std::memory_order_relaxed)) {
                lost_.fetch_add(1);
            } else {
                AppendRow(format_, buffer_, *block, RecordSeconds(block->Time, start_));
                ++buffered_;
            }
            queue_.Pop();
            if (buffer_.size() >= WriteSize) WriteOut();
            // Let a flush fall due even under a flood of blocks.
            if (++taken == 4096) break;
        }
        if (Clock::now() >= nextFlush) {
            Flush();
            nextFlush = Clock::now() + options_.FlushInterval;
        }
        if (stopping && taken == 0) break;
        idle.After(taken);
    }
    Flush();
    if (syncer_.joinable()) syncer_.join();
}

void TRecorder::WriteOut()
{
    if (buffered_ == 0) return;
    if (!failed_.load()) {
        try {
            sink_->Append(buffer_.data(), buffer_.size());
            bytes_.fetch_add(buffer_.size());
            written_.fetch_add(buffered_);
        } catch (const ERecordFileError &error) {
            Fail(error.what());
            // The whole rows that reached the file stay; a row cut short
            // would spoil the file for readers, so the file ends before it.
            const std::size_t reached = std::min(error.Written(), buffer_.size());
            std::size_t kept = 0;
            std::uint64_t rows = 0;
            if (format_ == TRecordFormat::Npy) {
                rows = reached / NpyRowSize;
                kept = static_cast<std::size_t>(rows) * NpyRowSize;
            } else if (reached > 0) {
                const std::size_t end = buffer_.rfind('\n', reached - 1);
                kept = end == std::string::npos ? 0 : end + 1;
                rows = static_cast<std::uint64_t>(std::count(buffer_.begin(), buffer_.begin() + kept, '\n'));
            }
            sink_->Truncate(bytes_.load() + kept);
            bytes_.fetch_add(kept);
            written_.fetch_add(rows);
            lost_.fetch_add(buffered_ - rows);
        }
    } else {
        lost_.fetch_add(buffered_);
    }
    buffer_.clear();
    buffered_ = 0;
}

void TRecorder::Flush()
{
    WriteOut();
    // One flush at a time; the writer waits here only when the medium took
    // longer than a whole interval over the last one.
    if (syncer_.joinable()) syncer_.join();
    if (failed_.load()) return;
    const std::uint64_t rows = written_.load();
    // Onto the medium on a thread of its own, so that the queue is drained
    // meanwhile. The rows reach the medium before the header counts them, so
    // that after a power cut the header never claims rows that are not there.
    syncer_ = std::thread([this, rows] {
        try {
            sink_->Sync();
            if (format_ == TRecordFormat::Npy) {
                const std::string header = NpyHeader(rows);
                sink_->WriteAt(0, header.data(), header.size());
            }
        } catch (const ERecordFileError &error) {
            Fail(error.what());
        }
    });
}

std::optional<std::string> TRecorder::Finish(const std::string &EndedBy)
{
    if (finished_) return Failure();
    finished_ = true;
    stop_.store(true);
    writer_.join();

    try {
        if (!failed_.load()) sink_->Sync();
    } catch (const ERecordFileError &error) {
        Fail(error.what());
    }
    // Also after a failure, the header counts the rows the file holds:
    // writing over its own bytes needs no free space.
    if (format_ == TRecordFormat::Npy) {
        try {
            const std::string header = NpyHeader(written_.load());
            sink_->WriteAt(0, header.data(), header.size());
            sink_->Sync();
        } catch (const ERecordFileError &error) {
            Fail(error.what());
        }
    }
    try {
        sink_->Close();
    } catch (const ERecordFileError &error) {
        Fail(error.what());
    }
    sink_.reset();
    std::error_code error;
    std::filesystem::rename(partial_, file_, error);
    if (error && !failed_.load()) Fail("Cannot rename " + Utf8(partial_) + " to " + Utf8(file_.filename()) + ": " + SystemReason(error));

    sidecar_.Stopped = std::chrono::system_clock::now();
    sidecar_.Counts = Counts();
    sidecar_.EndedBy = Failure().value_or(EndedBy);
    try {
        CompleteWholeFile(WithSuffix(file_, ".json"), SidecarJson(sidecar_));
    } catch (const ERecordFileError &writeError) {
        // Said beside the failure that ended the recording, if one did.
        const std::string text = writeError.what();
        std::lock_guard lock(failureMutex_);
        failure_ = failed_.load() ? failure_ + "\n" + text : text;
        failed_.store(true);
    }
    return Failure();
}
