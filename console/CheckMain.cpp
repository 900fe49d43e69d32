// zavcheck (ZavCheck.exe on Windows): the bench's device check without its
// window, for a production line. It starts the library as the Run box
// does, checks the delivered blocks for a number of seconds (optionally
// recording them), stops the library, judges the statistics by the limits
// file and writes the report; or it checks a recording instead. Only the
// result goes to stdout.
#include "check/LiveCheck.h"
#include "state/Clock.h"
#include "console/ConsoleProgram.h"
#include "console/ConsoleStart.h"
#include "console/Options.h"
#include "acquisition/Delivery.h"
#include "check/Limits.h"
#include "check/Reference.h"
#include "recording/Recorder.h"
#include "recording/RecordingReader.h"
#include "check/Report.h"
#include "acquisition/RunControl.h"
#include "recording/SidecarReader.h"
#include "acquisition/StreamHealth.h"
#include "zav/Zav.h"
#include "files/SameFile.h"
#include "check/Identity.h"
#include "results/Results.h"

#include <algorithm>
#include <cerrno>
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
// The device was checked, but its check is not in the results: a line must
// not count it as done, whatever the verdict.
constexpr int ExitNotStored = 5;

constexpr const char *Usage =
    "Usage: zavcheck [--seconds N] [--limits FILE|builtin] [--report NAME] [--threshold X]\n"
    "                [--config FILE] [--record FILE.csv|FILE.npy [--force]]\n"
    "                [--mains HZ] [--reference GOOD.json]\n"
    "                [--serial SN] [--part P] [--operator NAME] [--station ID] [--note TEXT]\n"
    "                [--require-serial] [--results FILE|none]\n"
    "       zavcheck --from RECORDING [--limits FILE|builtin] [--report NAME]\n"
    "                [--mains HZ] [--reference GOOD.json] [identity and --results as above]\n"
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
    "  --limits FILE   the limits (default Limits.csv in the current folder);\n"
    "                  builtin: rules that need no knowledge of the device\n"
    "  --mains HZ      the mains frequency for mains_rms and mains_z (default 50)\n"
    "  --reference GOOD.json  a known-good device's check report, for d_mean\n"
    "                  and r_std\n"
    "  --report NAME   the report's files, NAME.html/.csv/.json (default check, or\n"
    "                  check-SN-YYYYMMDD-HHMMSS-ID with a serial, ID the first\n"
    "                  8 characters of the check's id)\n"
    "  --serial SN     the device's serial number, in the report and the results\n"
    "  --part P        its part (model) name\n"
    "  --operator NAME who checked it\n"
    "  --station ID    the bench (default: this computer's name)\n"
    "  --note TEXT     a free note kept with the check\n"
    "  --require-serial  refuse to start a check without --serial\n"
    "  --results FILE  where the ended check is kept (default results.sqlite, an\n"
    "                  SQLite store; on Windows the folder results); none: nowhere\n"
    "  --threshold X   the break-detect threshold as typed (default .018)\n"
    "  --config FILE   the channel configuration passed instead of Config.txt\n"
    "  --record FILE   record the blocks checked, as zavrecord does\n"
    "  --force         overwrite the files of an earlier recording of that name\n"
    "  --from FILE     check this recording instead of the library\n"
    "  --help          this text\n"
    "  --version       the program's version\n"
    "\n"
    "Exit status: 0 the device passed; 1 it failed (also a check cut short or\n"
    "with nothing to judge); 2 bad arguments, a limits file or reference that\n"
    "does not read, or a report or recording name whose files would replace\n"
    "one of the check's inputs or the results store; 3 the library returned an error status (shown as the bench shows\n"
    "it, e.g. Error 7); 4 a file error (the recording, the configuration file,\n"
    "the report, or the result on stdout); 5 the device was checked but the check\n"
    "could not be kept in the results (the report is written): it outranks 0 and 1.\n";

// The command line as read, starting from the values that hold for options not given. File names
// stay as UTF-8 text here and are turned into paths where they are used.
struct TArguments {
    double Seconds = 10;
    std::string Limits = LimitsFileName;
    std::string Report = "check";
    std::string Threshold = ".018";
    std::string Config = ConfigFileName;
    // Set only by --config and handed to SendStartSettings, which can thus tell a file the user
    // named from the default one, which may be absent.
    bool ConfigNamed = false;
    bool LiveOnly = false;  // an option that only a live check takes
    bool Force = false;     // an earlier recording of the name is overwritten
    // Empty means not given. An empty From is what makes main run a live check.
    std::string Record, From;
    double MainsHz = 50;
    std::string Reference;
    TCheckIdentity Identity;
    bool ReportNamed = false;
    bool RequireSerial = false;
    std::string Results = DefaultResults();
};

// The result serves as the exit status, so a caller can report and return in one statement.
int Fail(int Status, const std::string &Message)
{
    return ConsoleFail(Program, Status, Message);
}

// Returns nothing when the program is to end at once, with Exit as its status: either ReadOptions
// has settled it, or one of the checks after it has refused the arguments. The table of options
// writes straight into the local arguments through references, so it must not be used beyond this
// call.
std::optional<TArguments> Parse(const std::vector<std::string> &Values, int &Exit)
{
    TArguments arguments;
    // Made before the options are read, so that --station and the others replace what it holds,
    // and its Id is there for the report's name.
    arguments.Identity = NewIdentity();
    // Called by each option that means nothing for a recording. The clash with --from is looked
    // for only after all options are read, so their order on the command line does not matter.
    const auto live = [&] { arguments.LiveOnly = true; };
    const TOption options[] = {
        SecondsOption([&](double Seconds) {
            arguments.Seconds = Seconds;
            live();
        }),
        TextOption("--limits", arguments.Limits),
        TextOption("--report", arguments.Report, [&] { arguments.ReportNamed = true; }),
        TextOption("--serial", arguments.Identity.Serial),
        TextOption("--part", arguments.Identity.Part),
        TextOption("--operator", arguments.Identity.Operator),
        TextOption("--station", arguments.Identity.Station),
        TextOption("--note", arguments.Identity.Note),
        {"--require-serial", nullptr, [&] { arguments.RequireSerial = true; }},
        TextOption("--results", arguments.Results),
        TextOption("--threshold", arguments.Threshold, live),
        TextOption("--config", arguments.Config, [&] {
            arguments.ConfigNamed = true;
            live();
        }),
        TextOption("--record", arguments.Record, live),
        {"--force", nullptr, [&] {
             arguments.Force = true;
             live();
         }},
        TextOption("--from", arguments.From),
        {"--mains",
         [&](const std::string &Value) {
             const auto hz = ParseMainsHz(Value);
             // The text returned is the complaint about the value; an empty one means that it was
             // taken.
             if (!hz) return "--mains takes the mains frequency in Hz (50 or 60), not " + Value;
             arguments.MainsHz = *hz;
             return std::string();
         }},
        TextOption("--reference", arguments.Reference),
    };
    if (!ReadOptions({Program, Usage, ZAV_VERSION}, Values, options, Exit)) return std::nullopt;
    // Every refusal below is a bad argument. Exit keeps this value on success too, so CheckLive
    // and CheckRecording must set it before they return nothing, or main would end with the wrong
    // status.
    Exit = ExitBadArguments;
    if (!arguments.From.empty() && arguments.LiveOnly) {
        Fail(ExitBadArguments, "--from checks a recording: --seconds, --threshold, --config, --record and "
                               "--force are for a live check (try --help)");
        return std::nullopt;
    }
    for (const std::string *file : {&arguments.Record, &arguments.From}) {
        // The addresses tell the two names apart: "run.csv.partial" is let through for --from,
        // where the reader can say that the recording is unfinished, but is refused for --record.
        if (!file->empty() && !FormatOfFile(PathOfUtf8(*file)) &&
            !(file == &arguments.From && PathOfUtf8(*file).extension() == ".partial")) {
            Fail(ExitBadArguments, "a recording's name must end in .csv or .npy: " + *file);
            return std::nullopt;
        }
    }
    if (arguments.Report.empty()) {
        Fail(ExitBadArguments, "--report needs a name (try --help)");
        return std::nullopt;
    }
    if (arguments.Results.empty()) {
        Fail(ExitBadArguments, "--results needs a name, or none (try --help)");
        return std::nullopt;
    }
    if (const auto fault = IdentityFault(arguments.Identity)) {
        Fail(ExitBadArguments, *fault);
        return std::nullopt;
    }
    if (const auto missing = MissingSerial(arguments.Identity, arguments.RequireSerial)) {
        Fail(ExitBadArguments, *missing);
        return std::nullopt;
    }
    // Done last, since the name is built from the serial, which must be read and found acceptable
    // first.
    if (!arguments.ReportNamed)
        arguments.Report =
            DefaultReportStem(arguments.Identity.Serial, std::chrono::system_clock::now(), arguments.Identity.Id);
    return arguments;
}

// "3 s · 60 blocks · 20.0 blocks/s · 0 uncounted · 2 channels failing"
std::string Progress(double Seconds, const TCheckStats &Stats, const TLimits &Limits)
{
    // Judged afresh on all the blocks so far, so the number of failing channels can fall again,
    // for instance as a mean settles. A failing stream is not among them.
    const TVerdict verdict = Judge(Stats, Limits);
    int failing = 0;
    for (const TChannelVerdict channel : verdict.Channels) failing += channel == TChannelVerdict::Fail;
    // snprintf cuts a line that is too long instead of running past the buffer. A rate that has no
    // value yet is shown as 0.0.
    char line[200];
    std::snprintf(line, sizeof line, "%.0f s · %llu blocks · %.1f blocks/s · %llu uncounted · %d channels failing",
                  Seconds, static_cast<unsigned long long>(Stats.Stream().Blocks()),
                  Stats.Stream().Rate().value_or(0.0), static_cast<unsigned long long>(Stats.Stream().Uncounted()),
                  failing);
    return line;
}

// The result on stdout: the verdict, then each failure on a line of its own.
void PrintResult(const TVerdict &Verdict, const TCheckStats &Stats, const TCheckRun &Run)
{
    // The results of these printf calls are not looked at here; main finds a failed write when it
    // flushes stdout.
    std::printf("%s\n", OverallText(Verdict));
    if (!Verdict.Missing.empty()) std::printf("%s\n", Verdict.Missing.c_str());
    for (const std::string &note : Verdict.Notes) std::printf("%s\n", note.c_str());
    // The broken bound, then what was measured: "std>0.05 (0.07)". A statistic without a value
    // gives the reason in the brackets instead.
    const auto measured = [&](const TBrokenRule &Rule) {
        return BrokenText(Rule) + " (" +
               (Rule.Measured ? StatisticText(Rule.Rule.Statistic, Rule.Measured) : NoValueText(Rule, Stats, Run)) +
               ")";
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
    // These blocks fail a check without any rule, so without this line a FAIL could stand with no
    // reason shown.
    if (Verdict.Uncounted)
        std::printf("stream: %llu blocks uncounted\n", static_cast<unsigned long long>(Verdict.Uncounted));
    if (Run.EndedBy == "interrupted") std::printf("check interrupted\n");
}

// What a live check and a check of a recording both hand to main, which judges and reports them in
// the same way.
struct TOutcome {
    TCheckStats Stats;
    TCheckRun Run;
    // Starts as the worst case, so an end that is not set does not pass for a complete check.
    TCheckEnd End = CheckEnd::Interrupted;
    // Unlike the Exit parameter of the two functions below, this goes with a check that is still
    // judged, reported and stored; main returns it ahead of the verdict.
    int Exit = ExitCompleted;  // a library status or file error met on the way
};

// A live check on the library; nullopt after reporting a failure that left
// nothing to judge (Exit says which).
std::optional<TOutcome> CheckLive(const TArguments &Arguments, const TLimits &Limits, const TCheckSettings &Settings,
                                  int &Exit)
{
    // The steps run in a fixed order: settle the recording's name, send the settings, make the
    // recorder, open the delivery, start. The end undoes them from the library outwards, so no
    // block arrives at something already taken down.
    TOutcome outcome;
    outcome.Stats = TCheckStats(Settings);
    // Before the library is touched: a name that cannot be recorded to
    // fails now, not at the end of the check.
    if (!Arguments.Record.empty()) {
        try {
            CheckRecordFile(PathOfUtf8(Arguments.Record), Arguments.Force);
        } catch (const ERecordFileExists &error) {
            // Kept apart from the other failures because --force cures only this one, so only this
            // message offers it.
            Exit = Fail(ExitFileError, std::string(error.what()) + "; choose another name, or --force to overwrite it");
            return std::nullopt;
        } catch (const std::exception &error) {
            Exit = Fail(ExitFileError, error.what());
            return std::nullopt;
        }
    }
    try {
        // Comes before the recorder and the live check are made, since both are given Run.Info.
        SendStartSettings(Arguments.Threshold, Arguments.Config, Arguments.ConfigNamed, outcome.Run.Info);
    } catch (const std::exception &error) {
        Exit = Fail(ExitFileError, error.what());
        return std::nullopt;
    }
    // An error met while the settings were sent ends the check here, before a recording is begun
    // or the library started. Otherwise Exit is left at ExitCompleted.
    if ((Exit = ReportLibraryErrors()) != ExitCompleted) return std::nullopt;

    // Owns the object whose bare pointer is set as the block tap below, so it has to live until
    // that tap is cleared.
    std::unique_ptr<TRecorder> recorder;
    if (!Arguments.Record.empty()) {
        try {
            TRecorderOptions options;
            // The same consent as in the check of the name above; without it, a name let through
            // there could be refused here.
            options.Overwrite = Arguments.Force;
            recorder = std::make_unique<TRecorder>(PathOfUtf8(Arguments.Record), outcome.Run.Info, options);
        } catch (const std::exception &error) {
            Exit = Fail(ExitFileError, error.what());
            return std::nullopt;
        }
    }
    TNoWindow noWindow;
    // Opened before the start, so that the first block has somewhere to go. noWindow stays in
    // scope until after CloseDelivery.
    OpenDelivery(noWindow);
    // A recording made at once counts its times from its own start: the
    // check counts from there too, so that both hold the same times. The
    // library delivers nothing before its start.
    TLiveCheck check(outcome.Run.Info, recorder ? recorder->Start() : ClockNow(), Settings);
    // A steady clock, so that setting the computer's time neither stretches nor shortens the
    // check. It is read before the start, so the seconds asked for include the time the library
    // takes to start.
    const auto started = std::chrono::steady_clock::now();
    const std::uint32_t startStatus = StartAcquisition([&] {
        if (recorder) SetBlockTap(TTapSlot::Record, recorder.get());
    });
    // A failed start does not return here: the loop below is skipped, and the delivery, the tap
    // and the recorder are taken down by the same steps as after a full check.
    if (startStatus != 0) AddError(DecimalStatus(startStatus));

    TProgressLine progress;
    TCheckEnd end = CheckEnd::Interrupted;
    auto nextReport = started + std::chrono::seconds(1);
    // startStatus does not change in the loop, which is left only by a break. After a stop
    // request, end keeps its first value, Interrupted.
    while (startStatus == 0) {
        const auto now = std::chrono::steady_clock::now();
        const double elapsed = std::chrono::duration<double>(now - started).count();
        // Tried before the elapsed time, so a stop request seen in the same pass as the last
        // second still makes the check an interrupted one.
        if (StopRequested()) break;
        if (elapsed >= Arguments.Seconds) {
            end = CheckEnd::SecondsElapsed;
            break;
        }
        // A recording that failed ends the check at once instead of letting it run out its
        // seconds; the failure itself is reported after Finish below.
        if (recorder && recorder->Failure()) {
            end = CheckEnd::RecordingFailed;
            break;
        }
        if (now >= nextReport) {
            // Blocks keep arriving while this line is made, so it is judged on a snapshot and not
            // on the running statistics.
            progress.Show(Progress(elapsed, check.Snapshot(), Limits));
            // Counted on from the time planned, not from now, so delays do not add up: a line
            // shown at 1.015 s is still followed by one due at 2 s.
            nextReport += std::chrono::seconds(1);
        }
        // Sets how late the end, a stop request or a failed recording is noticed: about 20 ms,
        // plus the time a progress line takes.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    progress.End();

    // Stopped first, so that every block the library delivered reaches the
    // check and the recording before they let go.
    const std::uint32_t stopStatus = Zav_StopAcquisition();
    // After a failed start the stop's status is passed over, so that the start's own error is the
    // one shown.
    if (stopStatus != 0 && startStatus == 0) AddError(DecimalStatus(stopStatus));
    // Run and Stats are read only after this, so they hold the finished check with its reason for
    // ending.
    check.End(end);
    // Cleared before Finish, so that no block is offered to a recorder being closed, and before
    // the recorder is destroyed on return.
    SetBlockTap(TTapSlot::Record, nullptr);
    CloseDelivery();
    outcome.Run = check.Run();
    outcome.Stats = check.Stats();
    outcome.End = end;
    if (recorder) {
        // The recording is given the same ending as the check, or the library's status when the
        // start failed, such as "Error 7".
        const auto failure = recorder->Finish(startStatus != 0 ? "Error " + DecimalStatus(startStatus)
                                                               : outcome.Run.EndedBy);
        const TRecordCounts counts = recorder->Counts();
        std::fprintf(stderr, "%s: %llu blocks written, %llu dropped\n", Arguments.Record.c_str(),
                     static_cast<unsigned long long>(counts.Written), static_cast<unsigned long long>(counts.Dropped));
        // The statistics do not depend on the recording, so its failure leaves the outcome to be
        // judged and reported; only the exit status changes.
        if (failure) outcome.Exit = Fail(ExitFileError, *failure);
    }
    if (ReportLibraryErrors() != ExitCompleted) {
        // Nothing was checked when the start failed.
        if (startStatus != 0) {
            Exit = ExitLibraryStatus;
            return std::nullopt;
        }
        // Replaces a file error set just above: when both happened, the library's status is the
        // one returned.
        outcome.Exit = ExitLibraryStatus;
    }
    return outcome;
}

// A check of a recording: its rows, with the short and dropped blocks its
// .json counts, and the blocks missing from its rows counted as uncounted.
std::optional<TOutcome> CheckRecording(const TArguments &Arguments, const TLimits &Limits,
                                       const TCheckSettings &Settings, int &Exit)
{
    TOutcome outcome;
    outcome.Stats = TCheckStats(Settings);
    const std::filesystem::path file = PathOfUtf8(Arguments.From);
    outcome.Run.Source = Arguments.From;
    outcome.End = CheckEnd::EndOfRecording;
    // EndedBy repeats End's text, and later code reads both, so the two have to be changed
    // together, as the stop request below does.
    outcome.Run.EndedBy = outcome.End.Text;
    try {
        // The data file first: an unfinished one is said to be so, with the
        // command that completes it.
        TRecordingReader reader(file);
        const TSidecar sidecar = ReadSidecar(SidecarOf(file));
        outcome.Run.Info = sidecar.Info;
        outcome.Run.Started = sidecar.Started;
        // A recording without a stop time takes its start for it, so the report does not show a
        // time from this run.
        outcome.Run.Stopped = sidecar.Stopped.value_or(sidecar.Started);
        TRecordedRow row;
        TProgressLine progress;
        const auto started = std::chrono::steady_clock::now();
        auto nextReport = started + std::chrono::seconds(1);
        // gaps counts the numbers skipped between rows: block 10 after block 7 adds 10 - 7 - 1 =
        // 2. The first row has none before it to compare with, and a number that repeats or goes
        // back adds nothing.
        std::uint64_t rows = 0, gaps = 0, last = 0;
        while (reader.Next(row)) {
            // Every block the recorder was offered has the next number; a
            // skipped number is a block not in the file.
            if (rows > 0 && row.Block > last + 1) gaps += row.Block - last - 1;
            last = row.Block;
            // Every row goes in as a full-length block; how many were short is added from the
            // .json after the loop.
            outcome.Stats.Add(row.Seconds, row.Values, TRecordedBlock::MaxValues, false);
            // This is the one place where rows is counted, so the increment must stay the first
            // operand of the &&. The clock is read only once in 4096 rows, which keeps it from
            // slowing down a long file.
            if (++rows % 4096 == 0 && std::chrono::steady_clock::now() >= nextReport) {
                const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
                progress.Show(Progress(elapsed, outcome.Stats, Limits));
                nextReport += std::chrono::seconds(1);
            }
            // Looked at after the row is taken in and counted, so rows agrees with the statistics
            // when the reading stops here.
            if (StopRequested()) {
                outcome.End = CheckEnd::Interrupted;
                outcome.Run.EndedBy = outcome.End.Text;
                break;
            }
        }
        progress.End();
        // After a stop the rest of the file is unread, so the rows can no longer be held against
        // the number the .json says were written.
        const bool whole = outcome.Run.EndedBy != "interrupted";
        if (whole && rows > sidecar.Counts.Written)
            throw ERecordFileError(Arguments.From + " holds " + std::to_string(rows) + " rows, but its .json says " +
                                   std::to_string(sidecar.Counts.Written) + " were written: not the recording it "
                                   "describes");
        // Blocks not in the file: those the recorder dropped (they leave
        // gaps in the block numbers too, so they are counted once) and rows
        // lost from the file since (cut from its end, or from its middle,
        // which leaves gaps).
        const std::uint64_t expected = (whole ? sidecar.Counts.Written : rows) + sidecar.Counts.Dropped;
        // The subtraction cannot go below zero: a whole file has at most Written rows, and an
        // interrupted one expects its own rows plus the dropped ones. With 1000 written, 5 dropped
        // and 990 rows left, 1005 - 990 = 15 are missing. If the end was cut off, gaps shows only
        // the 5 dropped, and the larger figure is taken. The two are not added, as the same block
        // can be in both.
        const std::uint64_t notInFile = std::max(expected - rows, gaps);
        // Said only when more is missing than the recorder's own drops explain. It is a notice:
        // the status 0 is not used, and the check goes on.
        if (notInFile > sidecar.Counts.Dropped)
            ConsoleFail(Program, 0,
                        Arguments.From + ": " + std::to_string(notInFile) + " blocks are not in its rows (" +
                            std::to_string(rows) + " rows; its .json says " + std::to_string(sidecar.Counts.Written) +
                            " written and " +
                            (sidecar.DroppedKnown ? std::to_string(sidecar.Counts.Dropped) : "an unknown number of") +
                            " dropped; " + std::to_string(gaps) +
                            " missing from the block numbers): counted as uncounted");
        outcome.Stats.Stream().AddShort(sidecar.Counts.Short);
        outcome.Stats.Stream().AddUncounted(notInFile);
        // What the recording cannot know is unknown to the check.
        if (!sidecar.ShortKnown) outcome.Stats.Stream().MarkShortUnknown();
        // A rule on such a figure then finds no value and breaks as "uncounted=none", instead of
        // passing on a zero that nobody counted.
        if (!sidecar.DroppedKnown) outcome.Stats.Stream().MarkUncountedUnknown();
        if (!sidecar.ShortKnown || !sidecar.DroppedKnown)
            outcome.Run.Unknown = sidecar.EndedBy == "repaired" ? "the recording was repaired"
                                                                : "its .json does not say";
    } catch (const std::exception &error) {
        // An error part of the way through throws away the rows already taken in, so no verdict is
        // given on half a file.
        Exit = Fail(ExitFileError, error.what());
        return std::nullopt;
    }
    return outcome;
}

// The check's inputs and the results store are never written over: not by
// the report, nor by the recording it makes. The line that says which would be, if one would.
std::optional<std::string> OverwriteOfInputs(const TArguments &Arguments)
{
    std::vector<TNamedFile> inputs;
    // The built-in limits are not a file, so there is nothing to protect.
    if (Arguments.Limits != BuiltinLimitsName) inputs.push_back({PathOfUtf8(Arguments.Limits), "the limits file"});
    if (!Arguments.Reference.empty()) inputs.push_back({PathOfUtf8(Arguments.Reference), "the reference"});
    for (const std::filesystem::path &file : StoreFiles(Arguments.Results))
        inputs.push_back({file, "the results store"});
    std::vector<TNamedFile> recording;
    if (!Arguments.From.empty()) {
        const std::filesystem::path from = PathOfUtf8(Arguments.From);
        inputs.push_back({from, "the recording checked"});
        inputs.push_back({SidecarOf(from), "the .json of the recording checked"});
    } else {
        // Protected even when --config was not given, since Config.txt in the current folder is
        // then the input.
        inputs.push_back({PathOfUtf8(Arguments.Config), "the configuration file"});
        if (!Arguments.Record.empty()) {
            // The recorder's data file, its unfinished form and its .json: each is a name that the
            // recording may write.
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
    // From here the recording is protected from the report as well: --record run.csv with --report
    // run is refused, because both would write run.csv. Added any earlier, the recording would be
    // found to replace itself.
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
    // Stays ahead of everything that opens a file: a file opened while a standard descriptor is
    // closed can be given its number, and text meant for stdout would then land in that file.
    OpenStandardDescriptors();
    int exit = ExitCompleted;
    const auto arguments = Parse(ConsoleArguments(argc, argv), exit);
    if (!arguments) return exit;
    // Refused before the library is started or any file written, so a wrong name costs neither a
    // check nor an input.
    if (const auto overwrite = OverwriteOfInputs(*arguments)) return Fail(ExitBadArguments, *overwrite);
    if (const auto refused = ResultsRefused(arguments->Results)) return Fail(ExitBadArguments, *refused);
    CatchStopRequests();
    // Its destructor calls WorkDone on every way out of main from here on, the early returns
    // included.
    struct TWorkDone {
        ~TWorkDone() { WorkDone(); }
    } workDone;

    // Read whole before anything starts: nothing runs on half a file.
    TLimits limits;
    TCheckSettings settings;
    settings.MainsHz = arguments->MainsHz;
    try {
        if (arguments->Limits == BuiltinLimitsName) {
            limits = BuiltinLimits();
        } else {
            limits = ReadLimits(PathOfUtf8(arguments->Limits));
            limits.Source = arguments->Limits;
        }
        if (!arguments->Reference.empty()) {
            // Filled in through this pointer before it goes into the settings; the statistics made
            // from the settings read the reference's means and deviations through it.
            auto reference = std::make_shared<TReference>(ReadReference(PathOfUtf8(arguments->Reference)));
            reference->Source = arguments->Reference;
            settings.Reference = std::move(reference);
        }
    } catch (const ELimitsError &error) {
        // Limits or a reference that cannot be read count as bad arguments (2), not as a file
        // error (4).
        return Fail(ExitBadArguments, error.what());
    } catch (const EReferenceError &error) {
        return Fail(ExitBadArguments, error.what());
    }
    // Looked at before the check, so that a missing folder does not come to light only after the
    // device has run. A bare name has no parent folder and goes through; a folder that cannot be
    // examined counts as missing.
    const std::filesystem::path report = PathOfUtf8(arguments->Report);
    std::error_code error;
    if (report.has_parent_path() && !std::filesystem::is_directory(report.parent_path(), error))
        return Fail(ExitFileError, "no folder for the report: " + Utf8(report.parent_path()));

    auto outcome = arguments->From.empty() ? CheckLive(*arguments, limits, settings, exit)
                                           : CheckRecording(*arguments, limits, settings, exit);
    if (!outcome) return exit;

    // A check cut short has not covered what it was asked to.
    outcome->Run.Identity = arguments->Identity;
    // Takes the way the check ended as well as its statistics, which Judge alone does not know.
    const TVerdict verdict = JudgeCheck(outcome->Stats, limits, outcome->End);
    const TCheckReport checked{outcome->Run, outcome->Stats, limits, verdict};
    // The report first, then the results: a store that cannot take the
    // check still leaves its report, and a report that cannot be written
    // does not keep the check from the results.
    int reportExit = ExitCompleted;
    try {
        WriteReport(report, checked);
        std::fprintf(stderr, "report: %s.html, .csv, .json\n", arguments->Report.c_str());
    } catch (const std::exception &writeError) {
        // Only noted here, so that the check is still offered to the results before the program
        // ends with this status.
        reportExit = Fail(ExitFileError, writeError.what());
    }
    bool stored = true;
    try {
        KeepCheck(arguments->Results, checked);
        if (arguments->Results != NoResults)
            std::fprintf(stderr, "results: check %s kept in %s\n", arguments->Identity.Id.c_str(),
                         arguments->Results.c_str());
    } catch (const std::exception &storeError) {
        stored = false;
        // The status returned by Fail is dropped on purpose: stored decides further down, after
        // the errors that outrank it.
        Fail(ExitNotStored, std::string(storeError.what()) + "; the device was checked, not stored");
    }
    // Without its report a check prints no verdict at all, so a reader of stdout cannot take it
    // for a finished one.
    if (reportExit != ExitCompleted) return reportExit;
    // A verdict that did not reach stdout (a full disk, a closed pipe) must
    // not pass for one that did.
    errno = 0;
    PrintResult(verdict, outcome->Stats, outcome->Run);
    // printf may only fill a buffer, so a full disk can show first at the flush; ferror finds a
    // write that had already failed inside PrintResult.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return Fail(ExitFileError, "Cannot write the result to stdout: " + SystemReason(errno));
    // The order of these returns is the ranking: a library or recording error hides a check that
    // was not stored, and that in turn hides only pass and fail.
    if (outcome->Exit != ExitCompleted) return outcome->Exit;
    if (!stored) return ExitNotStored;
    return verdict.Passed ? ExitCompleted : ExitCheckFailed;
}
