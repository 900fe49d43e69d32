// zavcheck (ZavCheck.exe on Windows): the bench's device check without its
// window, for a production line. It starts the library as the Run box
// does, checks the delivered blocks for a number of seconds (optionally
// recording them), stops the library, judges the statistics by the limits
// file and writes the report; or it checks a recording instead. Only the
// result goes to stdout.
#include "check/Check.h"
#include "state/Clock.h"
#include "console/ConsoleProgram.h"
#include "console/ConsoleStart.h"
#include "acquisition/Delivery.h"
#include "check/Limits.h"
#include "recording/Recorder.h"
#include "recording/RecordingReader.h"
#include "check/Report.h"
#include "acquisition/RunControl.h"
#include "recording/SidecarReader.h"
#include "acquisition/StreamHealth.h"
#include "zav/Zav.h"
#include "files/SameFile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#ifndef ZAV_VERSION
#  define ZAV_VERSION "unknown"
#endif

namespace {

constexpr const char *Program = "zavcheck";
constexpr int ExitCheckFailed = 1;

constexpr const char *Usage =
    "Usage: zavcheck [--seconds N] [--limits FILE] [--report NAME] [--threshold X]\n"
    "                [--config FILE] [--record FILE.csv|FILE.npy [--force]]\n"
    "       zavcheck --from RECORDING [--limits FILE] [--report NAME]\n"
    "\n"
    "Checks a device: starts the acquisition library as the bench's Run box\n"
    "does (the threshold as typed, read with your decimal separator;\n"
    "Config.txt from the current folder if it is there, or the file given with\n"
    "--config), takes the statistics of every block it delivers for N seconds,\n"
    "stops the library and judges each channel by the limits file. With --from\n"
    "it checks a recording (.csv or .npy with its .json) instead, and gives the\n"
    "same numbers as a live check of the same blocks.\n"
    "\n"
    "Writes the report NAME.html, NAME.csv and NAME.json; prints PASS or FAIL\n"
    "and the failing channels with their broken rules on stdout, and nothing\n"
    "else there. Progress goes to stderr once a second. Ctrl+C, SIGTERM or\n"
    "SIGHUP end a live check early: it is reported, and fails.\n"
    "\n"
    "  --seconds N     check for N seconds (default 10)\n"
    "  --limits FILE   the limits (default Limits.csv in the current folder)\n"
    "  --report NAME   the report's files, NAME.html/.csv/.json (default check)\n"
    "  --threshold X   the break-detect threshold as typed (default .018)\n"
    "  --config FILE   the channel configuration passed instead of Config.txt\n"
    "  --record FILE   record the blocks checked, as zavrecord does\n"
    "  --force         overwrite the files of an earlier recording of that name\n"
    "  --from FILE     check this recording instead of the library\n"
    "  --help          this text\n"
    "  --version       the program's version\n"
    "\n"
    "Exit status: 0 the device passed; 1 it failed; 2 bad arguments or a limits\n"
    "file that does not read; 3 the library returned an error status (shown as\n"
    "the bench shows it, e.g. Error 7); 4 a file error (the recording, the\n"
    "configuration file or the report).\n";

struct TArguments {
    double Seconds = 10;
    std::string Limits = LimitsFileName;
    std::string Report = "check";
    std::string Threshold = ".018";
    std::string Config = ConfigFileName;
    bool ConfigNamed = false;
    bool LiveOnly = false;  // an option that only a live check takes
    bool Force = false;     // an earlier recording of the name is overwritten
    std::string Record, From;
};

int Fail(int Status, const std::string &Message)
{
    return ConsoleFail(Program, Status, Message);
}

std::optional<TArguments> Parse(const std::vector<std::string> &Values, int &Exit)
{
    TArguments arguments;
    Exit = ExitBadArguments;
    for (std::size_t i = 1; i < Values.size(); ++i) {
        const std::string &option = Values[i];
        if (option == "--help" || option == "-h") {
            std::fputs(Usage, stdout);
            Exit = ExitCompleted;
            return std::nullopt;
        }
        if (option == "--version") {
            std::printf("zavcheck %s\n", ZAV_VERSION);
            Exit = ExitCompleted;
            return std::nullopt;
        }
        if (option == "--force") {
            arguments.Force = true;
            arguments.LiveOnly = true;
            continue;
        }
        static const char *const Options[] = {"--seconds", "--limits", "--report", "--threshold",
                                              "--config", "--record", "--from"};
        if (std::find(std::begin(Options), std::end(Options), option) == std::end(Options)) {
            Fail(ExitBadArguments, "unknown option " + option + " (try --help)");
            return std::nullopt;
        }
        if (i + 1 == Values.size()) {
            Fail(ExitBadArguments, option + " needs a value (try --help)");
            return std::nullopt;
        }
        const std::string &value = Values[++i];
        if (option == "--limits") {
            arguments.Limits = value;
        } else if (option == "--report") {
            arguments.Report = value;
        } else if (option == "--from") {
            arguments.From = value;
        } else {
            arguments.LiveOnly = true;
            if (option == "--threshold") {
                arguments.Threshold = value;
            } else if (option == "--config") {
                arguments.Config = value;
                arguments.ConfigNamed = true;
            } else if (option == "--record") {
                arguments.Record = value;
            } else if (const auto seconds = ParseSeconds(value)) {
                arguments.Seconds = *seconds;
            } else {
                Fail(ExitBadArguments, "--seconds takes a positive number of seconds, not " + value);
                return std::nullopt;
            }
        }
    }
    if (!arguments.From.empty() && arguments.LiveOnly) {
        Fail(ExitBadArguments, "--from checks a recording: --seconds, --threshold, --config, --record and "
                               "--force are for a live check (try --help)");
        return std::nullopt;
    }
    for (const std::string *file : {&arguments.Record, &arguments.From}) {
        if (!file->empty() && !FormatOfFile(PathOfUtf8(*file))) {
            Fail(ExitBadArguments, "a recording's name must end in .csv or .npy: " + *file);
            return std::nullopt;
        }
    }
    if (arguments.Report.empty()) {
        Fail(ExitBadArguments, "--report needs a name (try --help)");
        return std::nullopt;
    }
    return arguments;
}

// "3 s · 60 blocks · 20.0 blocks/s · 0 uncounted · 2 channels failing"
std::string Progress(double Seconds, const TCheckStats &Stats, const TLimits &Limits)
{
    const TVerdict verdict = Judge(Stats, Limits);
    int failing = 0;
    for (const TChannelVerdict channel : verdict.Channels) failing += channel == TChannelVerdict::Fail;
    char line[200];
    std::snprintf(line, sizeof line, "%.0f s · %llu blocks · %.1f blocks/s · %llu uncounted · %d channels failing",
                  Seconds, static_cast<unsigned long long>(Stats.Stream().Blocks()),
                  Stats.Stream().Rate().value_or(0.0), static_cast<unsigned long long>(Stats.Stream().Uncounted()),
                  failing);
    return line;
}

// The result on stdout: the verdict, then each failure on a line of its own.
void PrintResult(const TVerdict &Verdict, const TCheckRun &Run)
{
    std::printf("%s\n", OverallText(Verdict));
    const auto measured = [](const TBrokenRule &Rule) {
        return BrokenText(Rule) + " (" + (Rule.Measured ? NumberText(Rule.Measured) : "no value") + ")";
    };
    for (int channel = 0; channel < ChannelCount; ++channel) {
        const auto &broken = Verdict.Broken[static_cast<std::size_t>(channel)];
        if (broken.empty()) continue;
        std::string line = "channel " + std::to_string(channel) + ":";
        for (const TBrokenRule &rule : broken) line.append(" ").append(measured(rule));
        std::printf("%s\n", line.c_str());
    }
    if (!Verdict.StreamBroken.empty()) {
        std::string line = "stream:";
        for (const TBrokenRule &rule : Verdict.StreamBroken) line.append(" ").append(measured(rule));
        std::printf("%s\n", line.c_str());
    }
    if (Verdict.Uncounted)
        std::printf("stream: %llu blocks uncounted\n", static_cast<unsigned long long>(Verdict.Uncounted));
    if (Run.EndedBy == "interrupted") std::printf("check interrupted\n");
    std::fflush(stdout);
}

struct TOutcome {
    TCheckStats Stats;
    TCheckRun Run;
    int Exit = ExitCompleted;  // a library status or file error met on the way
};

// A live check on the library; nullopt after reporting a failure that left
// nothing to judge (Exit says which).
std::optional<TOutcome> CheckLive(const TArguments &Arguments, const TLimits &Limits, int &Exit)
{
    TOutcome outcome;
    outcome.Run.Source = "live";
    // Before the library is touched: a name that cannot be recorded to
    // fails now, not at the end of the check.
    if (!Arguments.Record.empty()) {
        try {
            CheckRecordFile(PathOfUtf8(Arguments.Record), Arguments.Force);
        } catch (const ERecordFileExists &error) {
            Exit = Fail(ExitFileError, std::string(error.what()) + "; choose another name, or --force to overwrite it");
            return std::nullopt;
        } catch (const std::exception &error) {
            Exit = Fail(ExitFileError, error.what());
            return std::nullopt;
        }
    }
    try {
        SendStartSettings(Arguments.Threshold, Arguments.Config, Arguments.ConfigNamed, outcome.Run.Info);
    } catch (const std::exception &error) {
        Exit = Fail(ExitFileError, error.what());
        return std::nullopt;
    }
    if ((Exit = ReportLibraryErrors()) != ExitCompleted) return std::nullopt;

    std::unique_ptr<TRecorder> recorder;
    if (!Arguments.Record.empty()) {
        try {
            TRecorderOptions options;
            options.Overwrite = Arguments.Force;
            recorder = std::make_unique<TRecorder>(PathOfUtf8(Arguments.Record), outcome.Run.Info, options);
        } catch (const std::exception &error) {
            Exit = Fail(ExitFileError, error.what());
            return std::nullopt;
        }
    }
    // A recording made at once counts its times from its own start: the
    // check counts from there too, so that both hold the same times.
    TCheck check(recorder ? recorder->Start() : ClockNow());
    TNoWindow noWindow;
    OpenDelivery(noWindow);
    outcome.Run.Started = std::chrono::system_clock::now();
    const auto started = std::chrono::steady_clock::now();
    const std::uint32_t startStatus = StartAcquisition([&] {
        if (recorder) SetBlockTap(TTapSlot::Record, recorder.get());
        SetBlockTap(TTapSlot::Check, &check);
    });
    if (startStatus != 0) AddError(DecimalStatus(startStatus));

    TProgressLine progress;
    outcome.Run.EndedBy = "interrupted";
    auto nextReport = started + std::chrono::seconds(1);
    while (startStatus == 0) {
        const auto now = std::chrono::steady_clock::now();
        const double elapsed = std::chrono::duration<double>(now - started).count();
        if (StopRequested()) break;
        if (elapsed >= Arguments.Seconds) {
            outcome.Run.EndedBy = "seconds elapsed";
            break;
        }
        if (recorder && recorder->Failure()) {
            outcome.Run.EndedBy = "recording failed";
            break;
        }
        if (now >= nextReport) {
            progress.Show(Progress(elapsed, check.Snapshot(), Limits));
            nextReport += std::chrono::seconds(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    progress.End();

    // Stopped first, so that every block the library delivered reaches the
    // check and the recording before they let go.
    const std::uint32_t stopStatus = Zav_StopAcquisition();
    if (stopStatus != 0 && startStatus == 0) AddError(DecimalStatus(stopStatus));
    SetBlockTap(TTapSlot::Check, nullptr);
    SetBlockTap(TTapSlot::Record, nullptr);
    CloseDelivery();
    outcome.Run.Stopped = std::chrono::system_clock::now();
    outcome.Stats = check.Finish();
    if (recorder) {
        const auto failure = recorder->Finish(startStatus != 0 ? "Error " + DecimalStatus(startStatus)
                                                               : outcome.Run.EndedBy);
        const TRecordCounts counts = recorder->Counts();
        std::fprintf(stderr, "%s: %llu blocks written, %llu dropped\n", Arguments.Record.c_str(),
                     static_cast<unsigned long long>(counts.Written), static_cast<unsigned long long>(counts.Dropped));
        if (failure) outcome.Exit = Fail(ExitFileError, *failure);
    }
    if (ReportLibraryErrors() != ExitCompleted) {
        // Nothing was checked when the start failed.
        if (startStatus != 0) {
            Exit = ExitLibraryStatus;
            return std::nullopt;
        }
        outcome.Exit = ExitLibraryStatus;
    }
    return outcome;
}

// A check of a recording: its rows, with the short and dropped blocks its
// .json counts.
std::optional<TOutcome> CheckRecording(const TArguments &Arguments, const TLimits &Limits, int &Exit)
{
    TOutcome outcome;
    const std::filesystem::path file = PathOfUtf8(Arguments.From);
    outcome.Run.Source = Arguments.From;
    outcome.Run.EndedBy = "end of recording";
    try {
        const TSidecar sidecar = ReadSidecar(SidecarOf(file));
        outcome.Run.Info = sidecar.Info;
        outcome.Run.Started = sidecar.Started;
        outcome.Run.Stopped = sidecar.Stopped.value_or(sidecar.Started);
        TRecordingReader reader(file);
        TRecordedRow row;
        TProgressLine progress;
        const auto started = std::chrono::steady_clock::now();
        auto nextReport = started + std::chrono::seconds(1);
        for (std::uint64_t rows = 1; reader.Next(row); ++rows) {
            outcome.Stats.Add(row.Seconds, row.Values, TRecordedBlock::MaxValues, false);
            if (rows % 4096 == 0 && std::chrono::steady_clock::now() >= nextReport) {
                const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
                progress.Show(Progress(elapsed, outcome.Stats, Limits));
                nextReport += std::chrono::seconds(1);
            }
            if (StopRequested()) {
                outcome.Run.EndedBy = "interrupted";
                break;
            }
        }
        progress.End();
        outcome.Stats.Stream().AddShort(sidecar.Counts.Short);
        // Blocks the recorder could not write are not in the file.
        outcome.Stats.Stream().AddUncounted(sidecar.Counts.Dropped);
    } catch (const std::exception &error) {
        Exit = Fail(ExitFileError, error.what());
        return std::nullopt;
    }
    return outcome;
}

// The check's inputs are never written over: not by the report, nor by the
// recording it makes. The line that says which would be, if one would.
std::optional<std::string> OverwriteOfInputs(const TArguments &Arguments)
{
    std::vector<TNamedFile> inputs{{PathOfUtf8(Arguments.Limits), "the limits file"}};
    std::vector<TNamedFile> recording;
    if (!Arguments.From.empty()) {
        const std::filesystem::path from = PathOfUtf8(Arguments.From);
        inputs.push_back({from, "the recording checked"});
        inputs.push_back({SidecarOf(from), "the .json of the recording checked"});
    } else {
        inputs.push_back({PathOfUtf8(Arguments.Config), "the configuration file"});
        if (!Arguments.Record.empty()) {
            for (const char *suffix : {"", ".partial", ".json"}) {
                std::filesystem::path file = PathOfUtf8(Arguments.Record);
                file += suffix;
                recording.push_back({file, "the recording made (--record)"});
            }
        }
    }
    std::vector<std::filesystem::path> recorded;
    for (const TNamedFile &file : recording) recorded.push_back(file.File);
    if (const auto overwrite = FirstOverwrite(recorded, inputs))
        return "--record " + Arguments.Record + " would replace " + overwrite->Input.What + ", " +
               Utf8(overwrite->Input.File) + "; choose another name";
    inputs.insert(inputs.end(), recording.begin(), recording.end());
    const auto reported = ReportFiles(PathOfUtf8(Arguments.Report));
    if (const auto overwrite = FirstOverwrite(reported, inputs))
        return "the report " + Utf8(overwrite->Output) + " would replace " + overwrite->Input.What + ", " +
               Utf8(overwrite->Input.File) + "; choose another --report name";
    return std::nullopt;
}

} // namespace

int main(int argc, char **argv)
{
    OpenStandardDescriptors();
    int exit = ExitCompleted;
    const auto arguments = Parse(ConsoleArguments(argc, argv), exit);
    if (!arguments) return exit;
    if (const auto overwrite = OverwriteOfInputs(*arguments)) return Fail(ExitBadArguments, *overwrite);
    CatchStopRequests();
    struct TWorkDone {
        ~TWorkDone() { WorkDone(); }
    } workDone;

    // Read whole before anything starts: nothing runs on half a file.
    TLimits limits;
    try {
        limits = ReadLimits(PathOfUtf8(arguments->Limits));
        limits.Source = arguments->Limits;
    } catch (const ELimitsError &error) {
        return Fail(ExitBadArguments, error.what());
    }
    const std::filesystem::path report = PathOfUtf8(arguments->Report);
    std::error_code error;
    if (report.has_parent_path() && !std::filesystem::is_directory(report.parent_path(), error))
        return Fail(ExitFileError, "no folder for the report: " + Utf8(report.parent_path()));

    auto outcome = arguments->From.empty() ? CheckLive(*arguments, limits, exit)
                                           : CheckRecording(*arguments, limits, exit);
    if (!outcome) return exit;

    TVerdict verdict = Judge(outcome->Stats, limits);
    // A check cut short has not covered what it was asked to.
    if (outcome->Run.EndedBy != "seconds elapsed" && outcome->Run.EndedBy != "end of recording")
        verdict.Passed = false;
    try {
        WriteReport(report, {outcome->Run, outcome->Stats, limits, verdict});
    } catch (const std::exception &writeError) {
        return Fail(ExitFileError, writeError.what());
    }
    std::fprintf(stderr, "report: %s.html, .csv, .json\n", arguments->Report.c_str());
    PrintResult(verdict, outcome->Run);
    if (outcome->Exit != ExitCompleted) return outcome->Exit;
    return verdict.Passed ? ExitCompleted : ExitCheckFailed;
}
