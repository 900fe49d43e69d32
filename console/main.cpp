// zavrecord (ZavRecord.exe on Windows): the bench's recorder without its
// window, for automated tests and long unattended runs. It starts the
// library as the Run box does, records every delivered block to a .csv or
// .npy file until the time is up or it is interrupted, then stops the
// library and completes the file.
#include "state/ChannelTable.h"
#include "console/ConsoleProgram.h"
#include "console/ConsoleStart.h"
#include "console/Options.h"
#include "acquisition/Delivery.h"
#include "recording/Recorder.h"
#include "recording/Repair.h"
#include "acquisition/RunControl.h"
#include "acquisition/StreamHealth.h"
#include "zav/Zav.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifndef ZAV_VERSION
#  define ZAV_VERSION "unknown"
#endif

namespace {

// Exit statuses, as --help lists them.
enum TExit : int {
    // Taken from the shared constants, so that the numbers are kept in one place for the console
    // programs.
    Completed = ExitCompleted,
    BadArguments = ExitBadArguments,
    LibraryStatus = ExitLibraryStatus,
    FileError = ExitFileError
};

constexpr const char *Usage =
    "Usage: zavrecord --out FILE.csv|FILE.npy [--seconds N] [--threshold X] [--config FILE] [--force]\n"
    "       zavrecord --repair FILE.csv.partial|FILE.npy.partial\n"
    "\n"
    "Starts the acquisition library as the bench's Run box does (the threshold\n"
    "as typed, read with your decimal separator; Config.txt from the current\n"
    "folder if it is there, or the file given with --config) and records every\n"
    "delivered block to FILE until N seconds have passed, or until Ctrl+C,\n"
    "SIGTERM or SIGHUP (a closed terminal); then stops the library and\n"
    "completes the file. While it records, the file is FILE.partial; FILE.json\n"
    "beside it says what was recorded. Progress goes to stderr once a second;\n"
    "a progress line that cannot be written ends only the progress.\n"
    "\n"
    "  --out FILE      the recording: .csv (text) or .npy (NumPy, for high rates)\n"
    "  --seconds N     stop after N seconds (default: record until interrupted)\n"
    "  --threshold X   the break-detect threshold as typed (default .018)\n"
    "  --config FILE   the channel configuration passed instead of Config.txt\n"
    "  --force         overwrite FILE, FILE.partial and FILE.json if they exist\n"
    "                  (without it, such a name is refused)\n"
    "  --repair FILE.partial\n"
    "                  what a crash or power cut left: cut back to its last whole\n"
    "                  row, renamed to FILE, FILE.json completed (ended_by\n"
    "                  \"repaired\"); says what it kept\n"
    "  --help          this text\n"
    "  --version       the program's version\n"
    "\n"
    "Exit status: 0 the recording completed; 2 bad arguments; 3 the library\n"
    "returned an error status (shown as the bench shows it, e.g. Error 7);\n"
    "4 a file error (the recording or the configuration file).\n";

// The initial values are what a run uses when an option is not given; an empty Seconds means no
// time limit.
struct TArguments {
    std::string Out;
    std::optional<double> Seconds;
    // Kept as text, because the library is to get it as it was typed.
    std::string Threshold = ".018";
    std::string Config = ConfigFileName;
    bool ConfigNamed = false;  // a named one must be there
    bool Force = false;
    std::string Repair;  // the .partial to repair instead of recording
};

int Fail(int Status, const std::string &Message)
{
    return ConsoleFail("zavrecord", Status, Message);
}

// Nullopt after printing why the arguments are bad; exits for --help and
// --version.
std::optional<TArguments> Parse(const std::vector<std::string> &Values, int &Exit)
{
    TArguments arguments;
    // The rows refer to the local arguments, so the table must not outlive this call.
    const TOption options[] = {
        TextOption("--out", arguments.Out),
        SecondsOption([&](double Seconds) { arguments.Seconds = Seconds; }),
        TextOption("--threshold", arguments.Threshold),
        TextOption("--config", arguments.Config, [&] { arguments.ConfigNamed = true; }),
        {"--force", nullptr, [&] { arguments.Force = true; }},
        TextOption("--repair", arguments.Repair),
    };
    if (!ReadOptions({"zavrecord", Usage, ZAV_VERSION}, Values, options, Exit)) return std::nullopt;
    // ReadOptions left 0 here, but the checks below fail with 2. On success the value does not
    // matter: main reads it only when nothing is returned.
    Exit = BadArguments;
    if (!arguments.Repair.empty()) {
        // Program name, --repair and its file make three; a fourth entry can only belong to
        // another option.
        if (Values.size() != 3) {
            Fail(BadArguments, "--repair takes the .partial file and no other option (try --help)");
            return std::nullopt;
        }
        return arguments;
    }
    if (arguments.Out.empty()) {
        Fail(BadArguments, "--out FILE.csv or --out FILE.npy is needed (try --help)");
        return std::nullopt;
    }
    // The ending decides the format, so a name without a known one is refused before the library
    // is touched.
    if (!FormatOfFile(PathOfUtf8(arguments.Out))) {
        Fail(BadArguments, "the recording's name must end in .csv or .npy: " + arguments.Out);
        return std::nullopt;
    }
    return arguments;
}

// "12.5 s · 250 blocks · 20.0 blocks/s · 0.6 MB · 0 dropped"
std::string Progress(double Seconds, const TStreamHealth &Health, const TRecordCounts &Counts)
{
    // Seconds are shown whole, and 2500000 bytes as 2.5 MB, a megabyte being 1e6 here. snprintf
    // cuts a line that is too long instead of writing past the buffer.
    char line[160];
    std::snprintf(line, sizeof line, "%.0f s · %llu blocks · %.1f blocks/s · %.1f MB · %llu dropped", Seconds,
                  static_cast<unsigned long long>(Counts.Written), Health.Rate,
                  static_cast<double>(Counts.Bytes) / 1e6, static_cast<unsigned long long>(Counts.Dropped));
    return line;
}

} // namespace

int main(int argc, char **argv)
{
    OpenStandardDescriptors();
    int exit = Completed;
    const auto arguments = Parse(ConsoleArguments(argc, argv), exit);
    if (!arguments) return exit;
    // Repair ends here: it neither catches stop requests nor touches the library.
    if (!arguments->Repair.empty()) {
        try {
            std::printf("%s\n", RepairText(RepairRecording(PathOfUtf8(arguments->Repair))).c_str());
            return Completed;
        } catch (const std::exception &error) {
            return Fail(FileError, error.what());
        }
    }
    CatchStopRequests();
    // Declared before the recorder, so that it goes last: a closing console
    // window waits for the recording to be complete.
    struct TWorkDone {
        // Runs on each return below, the error returns included.
        ~TWorkDone() { WorkDone(); }
    } workDone;

    // Filled while the settings are sent, then moved into the recorder; it must not be read after
    // that.
    TRecordingInfo info;
    // Before the library is touched: a name that cannot be recorded to
    // fails now, not at the end of the run.
    try {
        CheckRecordFile(PathOfUtf8(arguments->Out), arguments->Force);
    } catch (const ERecordFileExists &error) {
        // Caught before the general case, so that --force is suggested only where it helps.
        return Fail(FileError, std::string(error.what()) + "; choose another name, or --force to overwrite it");
    } catch (const std::exception &error) {
        return Fail(FileError, error.what());
    }
    try {
        SendStartSettings(arguments->Threshold, arguments->Config, arguments->ConfigNamed, info);
    } catch (const std::exception &error) {
        return Fail(FileError, error.what());
    }
    // Settings the library refused end the run before there is a recorder.
    if (ReportLibraryErrors() != Completed) return LibraryStatus;

    std::unique_ptr<TRecorder> recorder;
    try {
        TRecorderOptions options;
        options.Overwrite = arguments->Force;
        // Made before the start, so that the tap has a recorder to point to when the first block
        // comes.
        recorder = std::make_unique<TRecorder>(PathOfUtf8(arguments->Out), std::move(info), options);
    } catch (const std::exception &error) {
        return Fail(FileError, error.what());
    }
    TNoWindow noWindow;
    OpenDelivery(noWindow);
    const auto started = std::chrono::steady_clock::now();
    // The tap gets a plain pointer, so the recorder must live until the tap is cleared below.
    const std::uint32_t startStatus = StartAcquisition([&] { SetBlockTap(TTapSlot::Record, recorder.get()); });
    // A failed start does not return here. The error is noted, the loop does not run, the shutdown
    // below is gone through as usual, and ReportLibraryErrors then leads to status 3.
    if (startStatus != 0) AddError(DecimalStatus(startStatus));

    TProgressLine progress;
    TStreamHealthMeter meter;
    // Stays for a stop request and for a recorder that failed; only the time limit changes it.
    std::string endedBy = "interrupted";
    auto nextReport = started + std::chrono::seconds(1);
    // Only watches for a reason to end and shows progress. The steady clock keeps a change of the
    // system time from shortening or stretching the run.
    while (startStatus == 0) {
        const auto now = std::chrono::steady_clock::now();
        const double elapsed = std::chrono::duration<double>(now - started).count();
        if (StopRequested()) break;
        if (arguments->Seconds && elapsed >= *arguments->Seconds) {
            endedBy = "seconds elapsed";
            break;
        }
        if (recorder->Failure()) break;
        if (now >= nextReport) {
            progress.Show(Progress(elapsed, meter.Sample(), recorder->Counts()));
            // Counted from the due time, not from now, so that delays do not add up: a line due at
            // 1.00 s and shown at 1.02 s is followed by one due at 2.00 s.
            nextReport += std::chrono::seconds(1);
        }
        // Sets how late an end may be noticed: with --seconds 10 the loop leaves at its first look
        // after 10 s, some 20 ms later at most on an idle machine.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    progress.End();

    // Stopped first, so that every block the library delivered is offered
    // to the recorder before it lets go.
    const std::uint32_t stopStatus = Zav_StopAcquisition();
    // After a failed start only the start's error is kept; a second one from stopping would hide
    // the cause.
    if (stopStatus != 0 && startStatus == 0) AddError(DecimalStatus(stopStatus));
    // The tap is cleared before the recorder finishes, so that no block is offered to a file being
    // completed.
    SetBlockTap(TTapSlot::Record, nullptr);
    CloseDelivery();
    // Finish is told how the run ended: "seconds elapsed", "interrupted", or "Error 7" for a start
    // that returned 7. A failure is kept until the counts are printed.
    const auto failure = recorder->Finish(startStatus != 0 ? "Error " + DecimalStatus(startStatus) : endedBy);
    // Read after Finish, so that the last line gives the final numbers.
    const TRecordCounts counts = recorder->Counts();
    std::fprintf(stderr, "%s: %llu blocks written, %llu dropped\n", arguments->Out.c_str(),
                 static_cast<unsigned long long>(counts.Written), static_cast<unsigned long long>(counts.Dropped));
    // Library errors come first: a run with both a library error and a file failure ends with 3,
    // not 4.
    if (ReportLibraryErrors() != Completed) return LibraryStatus;
    if (failure) return Fail(FileError, *failure);
    return Completed;
}
