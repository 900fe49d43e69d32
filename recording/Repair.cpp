/*
 * Turns the .partial of a recording that was cut short into a finished one. RepairRecording checks
 * the names and file kinds, opens the file for writing, cuts it after its last whole row, syncs,
 * closes and renames it, and completes the .json last. The rows are worked out from the file's
 * size for .npy and from its line ends for .csv. A refusal after the rename leaves the data file
 * repaired under its final name. RepairText words the report for the user.
 */
#include "recording/Repair.h"

#include "recording/RecordFormat.h"
#include "files/RecordSink.h"
#include "recording/Sidecar.h"
#include "files/WholeFile.h"
#include "files/UtcTime.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Refuse(const std::string &Text)
{
    throw ERecordFileError(Text);
}

std::string ReadAll(const fs::path &File)
{
    std::ifstream in(File, std::ios::binary);
    if (!in) Refuse("Cannot read " + Utf8(File));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The CSV's whole rows and the size they take, from the file itself, read
// in pieces so that a long recording needs little memory.
void CountCsv(const fs::path &File, std::uint64_t &Rows, std::uint64_t &Kept, std::uint64_t &Size)
{
    std::ifstream in(File, std::ios::binary);
    if (!in) Refuse("Cannot read " + Utf8(File));
    const std::string header = FileHeader(TRecordFormat::Csv);
    std::string first(header.size(), '\0');
    // A file shorter than the header fails the read and is refused as well, before anything is
    // cut.
    if (!in.read(first.data(), static_cast<std::streamsize>(first.size())) || first != header)
        Refuse(Utf8(File) + " does not start with a recording's CSV header; left as it is");
    // Offsets count from the start of the file. If 230 bytes follow the header and the last line
    // end is the 200th of them, lastEnd is the header's size plus 200 and the last 30 bytes are
    // cut. Without a line end after the header, only the header is kept.
    std::uint64_t lines = 0, lastEnd = header.size(), at = header.size();
    std::vector<char> piece(1 << 20);
    // The last read comes up short and sets failbit, but gcount still tells what arrived, so that
    // piece is scanned before the loop ends.
    while (in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        for (std::size_t i = 0; i < got; ++i) {
            if (piece[i] == '\n') {
                ++lines;
                lastEnd = at + i + 1;
            }
        }
        at += got;
    }
    Rows = lines;
    Kept = lastEnd;
    Size = at;
}

// The field's line of a .json the recorder wrote ("  \"name\": value,").
bool ReplaceField(std::string &Json, const std::string &Name, const std::string &Value)
{
    // The line break and exactly two spaces tie the match to a field at that indentation. Value
    // goes in as it stands, so a string must bring its own quotes.
    const std::string key = "\n  \"" + Name + "\": ";
    const std::size_t start = Json.find(key);
    if (start == std::string::npos) return false;
    const std::size_t from = start + key.size();
    const std::size_t end = Json.find('\n', from);
    if (end == std::string::npos) return false;
    // The comma is kept apart from the value: "null," becomes "1200,", and a last field without
    // one gets none.
    const bool comma = end > from && Json[end - 1] == ',';
    Json.replace(from, end - from, Value + (comma ? "," : ""));
    return true;
}

} // namespace

TRepairReport RepairRecording(const fs::path &Partial)
{
    if (Partial.extension() != ".partial")
        Refuse("Only a recording's .partial file is repaired, not " + Utf8(Partial));
    TRepairReport report;
    // stem drops the last extension only: run.csv.partial gives run.csv, whose own extension then
    // tells the format.
    report.File = Partial.parent_path() / Partial.stem();
    const auto format = FormatOfFile(report.File);
    if (!format) Refuse(Utf8(Partial) + " is not the .partial of a .csv or .npy recording");
    std::error_code error;
    // Looks at the name itself without following it, so a link is refused as not a regular file.
    const auto status = fs::symlink_status(Partial, error);
    if (status.type() == fs::file_type::not_found) Refuse(Utf8(Partial) + " does not exist");
    if (!fs::is_regular_file(status)) Refuse(Utf8(Partial) + " is not a file");
    // On POSIX systems a rename silently replaces an existing file, so the name has to be free;
    // even a dangling link counts as taken.
    if (fs::symlink_status(report.File, error).type() != fs::file_type::not_found)
        Refuse(Utf8(report.File) + " already exists; move it away to repair " + Utf8(Partial.filename()));

    const std::uint64_t size = fs::file_size(Partial, error);
    if (error) Refuse("Cannot read " + Utf8(Partial) + ": " + SystemReason(error));
    std::uint64_t kept = 0;
    std::unique_ptr<TRecordSink> sink;
    try {
        sink = OpenFileSink(Partial, TSinkMode::Existing);
    } catch (const ERecordFileBusy &) {
        // A recorder still writing it holds it: it completes the file itself.
        Refuse(Utf8(Partial.filename()) + " is still being recorded (a recorder holds it open), and that recorder "
               "completes it when it ends; left as it is");
    }
    if (*format == TRecordFormat::Npy) {
        std::string header(NpyHeaderSize, '\0');
        {
            std::ifstream in(Partial, std::ios::binary);
            in.read(header.data(), static_cast<std::streamsize>(header.size()));
            if (!in || header.compare(0, 6, "\x93NUMPY") != 0 || header.find("'descr': '<f8'") == std::string::npos)
                Refuse(Utf8(Partial) + " does not start with a recording's .npy header; left as it is");
        }
        // The header was read in full, so size is at least NpyHeaderSize and the subtraction
        // cannot wrap. The division drops an incomplete row: 2500 bytes of 1040-byte rows give 2
        // rows, and 420 bytes are cut.
        report.Rows = (size - NpyHeaderSize) / NpyRowSize;
        kept = NpyHeaderSize + report.Rows * NpyRowSize;
        sink->Truncate(kept);
        // Written over the old header in place, so it must be exactly NpyHeaderSize bytes long or
        // the first row would be damaged.
        const std::string counted = NpyHeader(report.Rows);
        sink->WriteAt(0, counted.data(), counted.size());
    } else {
        std::uint64_t counted = 0;
        CountCsv(Partial, report.Rows, kept, counted);
        sink->Truncate(kept);
    }
    report.BytesCut = size - kept;
    // Synced and closed before the rename, because TRecordingReader refuses a .partial but takes a
    // file under the final name for a finished recording.
    sink->Sync();
    sink->Close();
    sink.reset();

    const auto stopped = fs::last_write_time(Partial, error);
    fs::rename(Partial, report.File, error);
    if (error)
        Refuse("Cannot rename " + Utf8(Partial) + " to " + Utf8(report.File.filename()) + ": " +
               SystemReason(error));

    fs::path json = report.File;
    json += ".json";
    // A recording without a .json is still repaired; JsonCompleted stays false and RepairText says
    // so.
    if (!fs::exists(json, error)) return report;
    std::string text = ReadAll(json);
    // The reserve of spaces goes; the completed fields take its place.
    text.erase(text.find_last_not_of(" \n") + 1);
    text += '\n';
    std::string stoppedText = "null";
    if (stopped != fs::file_time_type{}) {
        const std::string time = IsoUtc(std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            std::chrono::file_clock::to_sys(stopped)));
        stoppedText.assign(1, '"').append(time).append(1, '"');
    }
    // What was dropped or short before the crash is not known: the gaps in
    // the block column show the drops.
    if (!ReplaceField(text, "stopped_utc", stoppedText) ||
        !ReplaceField(text, "blocks_written", std::to_string(report.Rows)) ||
        !ReplaceField(text, "blocks_dropped", "null") || !ReplaceField(text, "blocks_short", "null") ||
        !ReplaceField(text, "ended_by", "\"repaired\""))
        Refuse(Utf8(json) + " is not a recording's .json; " + Utf8(report.File.filename()) +
               " is repaired, its .json left as it was");
    // Reached only when all five fields were found. The changes are made in memory until here, so
    // a refusal above leaves the .json on disk as it was.
    CompleteWholeFile(json, text);
    report.JsonCompleted = true;
    return report;
}

std::string RepairText(const TRepairReport &Report)
{
    const std::string name = Utf8(Report.File.filename());
    std::string text = name + ": " + std::to_string(Report.Rows) + " whole rows kept";
    // With 1200 rows and 37 bytes cut the text starts "run.csv: 1200 whole rows kept, 37 bytes of
    // a row cut short removed"; with nothing cut, the second part is left out.
    text += Report.BytesCut ? ", " + std::to_string(Report.BytesCut) + " bytes of a row cut short removed" : "";
    text += Report.JsonCompleted ? "; " + name + ".json completed (ended_by \"repaired\")"
                                 : "; there was no " + name + ".json beside it";
    return text;
}
