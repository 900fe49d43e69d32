// zavresults: looking back on the checks kept in a results store
// (results/Store.h: a file, or a line's PostgreSQL server), for scripts and
// for a person at a terminal. Each subcommand is a row of one table, with
// its own usage and options.
#include "console/ConsoleProgram.h"
#include "console/ConsoleStart.h"
#include "console/HistoryCommand.h"
#include "console/Options.h"
#include "files/ReadFile.h"
#include "files/RecordSink.h"
#include "results/ReportRecord.h"
#include "results/Results.h"
#include "results/SqlConnection.h"
#include "results/Store.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#ifndef ZAV_VERSION
// Stands in when the build does not define the version.
#  define ZAV_VERSION "unknown"
#endif

namespace {

constexpr const char *Program = "zavresults";
// The store could not be read or written (zavcheck says the same status
// for a check it judged but could not store).
constexpr int ExitStoreError = 5;

// Each ReadOptions call here passes this one text, so "zavresults push --help" prints the usage of
// all subcommands.
constexpr const char *Usage =
    "Usage: zavresults list [--results FILE] [--serial SN] [--part P]\n"
    "                       [--since YYYY-MM-DD] [--until YYYY-MM-DD]\n"
    "       zavresults import FOLDER [--results FILE]\n"
    "       zavresults push --to postgresql://USER@HOST:PORT/DB [--results FILE]\n"
    "       zavresults history [--results FILE] [--serial SN] [--part P]\n"
    "                          [--since YYYY-MM-DD] [--until YYYY-MM-DD] --report NAME\n"
    "       zavresults --help | --version\n"
    "\n"
    "Looks back on the checks kept in a results store (an SQLite file,\n"
    "results.sqlite in the current folder unless --results names another, or\n"
    "a line's PostgreSQL server: --results postgresql://USER@HOST:PORT/DB or\n"
    "postgres://..., read as libpq reads it; the password comes from\n"
    "PGPASSFILE or ~/.pgpass, never from the command line).\n"
    "\n"
    "  list    one line per check, oldest first, tab-separated: check id,\n"
    "          start (UTC), serial, part, verdict; chosen by serial, part and\n"
    "          the UTC day of its start (--until included); a control\n"
    "          character in a text is written as \\xHH\n"
    "  import  adds every check report (.json) in FOLDER, as the Windows\n"
    "          programs keep them, to the store, each once; prints how many\n"
    "          were imported, already stored and not reports\n"
    "  push    adds every check of the store FILE to the server's store --to,\n"
    "          each once (pushing again adds nothing); prints how many were\n"
    "          pushed and already there\n"
    "  history writes NAME.html (one page: yield per day and part, the channels\n"
    "          that fail most, the rules most often broken, and with --serial\n"
    "          every check of the unit and its channels' drift) and NAME.csv\n"
    "\n"
    "Exit status: 0 done; 2 bad arguments; 4 a file error (a report that\n"
    "could not be read, the output); 5 the store could not be read or written.\n";

// Prints the line and hands Status back, so a caller may return it as the exit status, or ignore
// it where one bad report must not end the run.
int Fail(int Status, const std::string &Message)
{
    return ConsoleFail(Program, Status, Message);
}

// Writes Text on stdout; false when it could not be written whole.
bool Print(const std::string &Text)
{
    return std::fwrite(Text.data(), 1, Text.size(), stdout) == Text.size();
}

// The last step of a subcommand that wrote to stdout. Print may only have filled the C library's
// buffer, so a full disk can first show at this flush; without it, lost output would end with
// status 0.
int Finish()
{
    if (std::fflush(stdout) != 0) return Fail(ExitFileError, "the output could not be written");
    WorkDone();
    return ExitCompleted;
}

// Refuses a malformed day while the command line is read, before a store is opened. Field is held
// by reference and stays unchanged when the value is refused.
TOption DayOption(const char *Name, std::string &Field)
{
    return {Name, [Name, &Field](const std::string &Value) {
                // NextDay serves only as the test here; the day is kept as it was typed.
                if (!NextDay(Value)) return std::string(Name) + " takes a day YYYY-MM-DD, not " + Value;
                Field = Value;
                return std::string();
            }};
}

// A text from the store as a terminal may be given it: control characters
// (C0, DEL and UTF-8's C1) written as \xHH, so that no tab or line end
// breaks the columns and no escape sequence reaches the terminal.
std::string Shown(const std::string &Text)
{
    std::string out;
    // Writes one byte as four characters, high half first: a tab, 0x09, gives Hex[0] and Hex[9],
    // so \x09.
    const auto escape = [&out](unsigned char c) {
        static constexpr char Hex[] = "0123456789abcdef";
        out += "\\x";
        out += Hex[c >> 4];
        out += Hex[c & 15];
    };
    for (std::size_t i = 0; i < Text.size(); ++i) {
        // Read as unsigned, because char may be signed: the bytes of a UTF-8 letter would then be
        // negative, and count as below 0x20.
        const auto c = static_cast<unsigned char>(Text[i]);
        if (c < 0x20 || c == 0x7F) {
            // UTF-8 writes C1 as two bytes, C2 80 to C2 9F. Both are escaped, so C2 85 becomes
            // \xc2\x85, while C2 A0, a no-break space, passes unchanged. The length test keeps a
            // C2 at the very end from reading past the text.
            escape(c);
        } else if (c == 0xC2 && i + 1 < Text.size() && static_cast<unsigned char>(Text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(Text[i + 1]) <= 0x9F) {
            escape(c);
            // ++i consumes the second byte, which would otherwise be copied raw on the next turn.
            escape(static_cast<unsigned char>(Text[++i]));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Reads all matching checks before it prints the first, so a store that fails midway leaves stdout
// empty rather than with half a list.
int List(const std::vector<std::string> &Arguments)
{
    std::string results = DefaultResults();
    TCheckFilter filter;
    // The options write straight into the filter; one that is not given leaves its field as
    // TCheckFilter starts it.
    const TOption options[] = {TextOption("--results", results), TextOption("--serial", filter.Serial),
                               TextOption("--part", filter.Part), DayOption("--since", filter.SinceDay),
                               DayOption("--until", filter.UntilDay)};
    int exit = 0;
    if (!ReadOptions({Program, Usage, ZAV_VERSION}, Arguments, options, exit)) return exit;
    const std::filesystem::path file = PathOfUtf8(results);
    std::error_code error;
    // A server address is no path, so only a file is looked for. Import makes no such test before
    // it opens its store.
    if (!IsServerTarget(results) && !std::filesystem::exists(file, error))
        return Fail(ExitStoreError, results + ": no results store there");
    std::vector<TCheckLine> lines;
    try {
        TResultsStore store(file);
        lines = store.Checks(filter);
    } catch (const EResultsError &failure) {
        return Fail(ExitStoreError, failure.what());
    }
    for (const TCheckLine &line : lines)
        if (!Print(Shown(line.CheckId) + '\t' + Shown(line.StartedUtc) + '\t' + Shown(line.Serial) + '\t' +
                   Shown(line.Part) + '\t' + Shown(line.Verdict) + '\n'))
            return Fail(ExitFileError, "the output could not be written");
    return Finish();
}

// A check's report is some hundred kilobytes: a bound far above it, so that
// a huge file is named and skipped rather than read into memory and stored.
constexpr std::uint64_t MaxReportSize = 16 << 20;

// Takes its arguments by value, because it removes the folder from them before the options are
// read.
int Import(std::vector<std::string> Arguments)
{
    // The folder has no option name, and ReadOptions would refuse it as an unknown option. It must
    // therefore come first, where it can be taken out by position.
    if (Arguments.size() < 2 || Arguments[1].starts_with("-")) {
        int exit = 0;
        // --help and --version as anywhere; any other option is no folder.
        if (Arguments.size() >= 2 && !ReadOptions({Program, Usage, ZAV_VERSION}, {Arguments[0], Arguments[1]}, {}, exit) &&
            exit == ExitCompleted)
            return exit;
        return Fail(ExitBadArguments, "import takes the folder of reports first (try --help)");
    }
    const std::string folderName = Arguments[1];
    // {"zavresults", "reports", "--results", "a.sqlite"} becomes {"zavresults", "--results",
    // "a.sqlite"}, the shape ReadOptions expects.
    Arguments.erase(Arguments.begin() + 1);
    std::string results = DefaultResults();
    const TOption options[] = {TextOption("--results", results)};
    int exit = 0;
    if (!ReadOptions({Program, Usage, ZAV_VERSION}, Arguments, options, exit)) return exit;

    const std::filesystem::path folder = PathOfUtf8(folderName);
    std::vector<std::filesystem::path> reports;
    std::error_code error;
    // With an error code the iterator does not throw on a folder that is missing: it equals end,
    // the loop is skipped and the test below reports it. Subfolders are not entered, and the
    // extension must be exactly ".json", in lower case.
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
        if (entry->path().extension() == ".json" && entry->is_regular_file(error)) reports.push_back(entry->path());
    if (error) return Fail(ExitFileError, folderName + ": not a folder that can be read (" + error.message() + ")");
    // In name order, so that a second run meets them as the first did.
    std::sort(reports.begin(), reports.end());

    // Each report that is reached raises exactly one of these counters, unless the store itself
    // fails on it.
    int imported = 0, already = 0, notReports = 0, unread = 0, conflicting = 0;
    // Captures the counters by reference, so it tells their values at the time of the call. The
    // last two appear only when they are not zero: "imported 3, already stored 2, not reports 1,
    // refused 1".
    const auto summary = [&] {
        return "imported " + std::to_string(imported) + ", already stored " + std::to_string(already) +
               ", not reports " + std::to_string(notReports) + (unread ? ", not read " + std::to_string(unread) : "") +
               (conflicting ? ", refused " + std::to_string(conflicting) : "");
    };
    // Two levels of handlers: the inner ones deal with a single report and let the loop go on, the
    // outer one with a store that cannot be used, which ends the loop.
    try {
        TResultsStore store(PathOfUtf8(results));
        for (const std::filesystem::path &report : reports) {
            // Asked between reports, so the one being stored is finished first; the summary then
            // counts what was done until the stop.
            if (StopRequested()) break;
            std::string text;
            try {
                // The bound is 16 << 20 = 16777216 bytes. Its own exception is caught before
                // std::exception, which would otherwise count a huge file as unread and change the
                // exit status.
                text = ReadFileText(Utf8(report), MaxReportSize);
            } catch (const EFileTooLarge &) {
                Fail(ExitFileError, Utf8(report) + ": too large for a check's report (more than 16 MiB); skipped");
                ++notReports;
                continue;
            } catch (const std::exception &failure) {
                Fail(ExitFileError, Utf8(report) + ": could not be read (" + failure.what() + ")");
                ++unread;
                continue;
            }
            try {
                (store.StoreReport(text) == TStored::Added ? imported : already) += 1;
            } catch (const ENotAReport &notReport) {
                // Only named and counted: a file that is no report does not change the exit
                // status, whereas an unread one or a conflict does.
                Fail(ExitFileError, Utf8(report) + ": " + notReport.what() + "; skipped");
                ++notReports;
            } catch (const ECheckConflict &conflict) {
                // Named and kept out; the next report may go in.
                Fail(ExitStoreError, Utf8(report) + ": " + conflict.what());
                ++conflicting;
            }
        }
    } catch (const EResultsError &failure) {
        // The checks before are stored whole; the failing one not at all.
        Fail(ExitStoreError, failure.what());
        // The result of Print is not needed here, as the run ends with the store's status either
        // way.
        Print(summary() + '\n');
        return ExitStoreError;
    }
    if (!Print(summary() + '\n')) return Fail(ExitFileError, "the output could not be written");
    const int done = Finish();
    // One status for several troubles, in this order: unwritable output, a conflict, an unread
    // file. A run with one conflict and one unread file ends with 5, not 4.
    return done != ExitCompleted ? done : conflicting ? ExitStoreError : unread ? ExitFileError : ExitCompleted;
}

// Copies from one store to another. The source may be a file or a server, the target only a
// server, which is checked before either store is opened.
int Push(const std::vector<std::string> &Arguments)
{
    std::string results = DefaultResults(), to;
    const TOption options[] = {TextOption("--results", results), TextOption("--to", to)};
    int exit = 0;
    if (!ReadOptions({Program, Usage, ZAV_VERSION}, Arguments, options, exit)) return exit;
    if (!IsServerTarget(to))
        return Fail(ExitBadArguments, "push needs --to postgresql://USER@HOST:PORT/DB, a server's store (try --help)");
    std::error_code error;
    if (!IsServerTarget(results) && !std::filesystem::exists(PathOfUtf8(results), error))
        return Fail(ExitStoreError, results + ": no results store there");

    int pushed = 0, already = 0, conflicting = 0;
    // Called after the loop or after a store error, and by reference, so even a push that broke
    // off says how many checks got across.
    const auto summary = [&] {
        return "pushed " + std::to_string(pushed) + ", already there " + std::to_string(already) +
               (conflicting ? ", refused " + std::to_string(conflicting) : "");
    };
    try {
        TResultsStore from(PathOfUtf8(results));
        TResultsStore server(PathOfUtf8(to));
        // Check by check, each in its own transaction: an interrupted push
        // leaves whole checks, and the next one adds the rest.
        for (const std::int64_t number : from.CheckNumbers()) {
            // Asked before the next check is read, so a stop never falls between reading a check
            // and storing it.
            if (StopRequested()) break;
            try {
                (server.StoreRows(from.Rows(number)) == TStored::Added ? pushed : already) += 1;
            } catch (const ECheckConflict &conflict) {
                // Named and kept out; the next check may go in.
                Fail(ExitStoreError, conflict.what());
                ++conflicting;
            }
        }
    } catch (const EResultsError &failure) {
        Fail(ExitStoreError, failure.what());
        Print(summary() + '\n');
        return ExitStoreError;
    }
    if (!Print(summary() + '\n')) return Fail(ExitFileError, "the output could not be written");
    const int done = Finish();
    // A conflict does not stop the others from being pushed, but the run still ends with 5, so
    // that a script notices it.
    return done != ExitCompleted ? done : conflicting ? ExitStoreError : ExitCompleted;
}

// Run is a plain function pointer, so the lambdas in the table must capture nothing.
struct TSubcommand {
    const char *Name;
    // Its arguments, "zavresults" first and its own name dropped.
    int (*Run)(std::vector<std::string> Arguments);
};

// main both looks up and lists the subcommands from this table, so a new one needs a row here and
// its text in Usage.
const TSubcommand Subcommands[] = {
    {"list", [](std::vector<std::string> Arguments) { return List(Arguments); }},
    {"import", [](std::vector<std::string> Arguments) { return Import(std::move(Arguments)); }},
    {"push", [](std::vector<std::string> Arguments) { return Push(Arguments); }},
    {"history", [](std::vector<std::string> Arguments) {
         // HistoryCommand wants its own name first, so it replaces the program's name that main
         // left there.
         Arguments[0] = "history";
         return HistoryCommand(Arguments);
     }},
};

} // namespace

// Stop requests are caught before a subcommand runs, because Import and Push ask for them in their
// loops.
int main(int argc, char **argv)
{
    OpenStandardDescriptors();
    std::vector<std::string> arguments = ConsoleArguments(argc, argv);
    CatchStopRequests();
    if (arguments.size() < 2 || arguments[1].starts_with("-")) {
        int exit = 0;
        // The table is empty, so an argument that begins with '-' is help, version or an error,
        // and exit holds its status. With no argument at all nothing is read, and the names are
        // listed below.
        ReadOptions({Program, Usage, ZAV_VERSION}, arguments, {}, exit);
        if (arguments.size() >= 2) return exit;
        std::string names;
        for (const TSubcommand &subcommand : Subcommands) names += std::string(names.empty() ? "" : ", ") + subcommand.Name;
        return Fail(ExitBadArguments, "which one? " + names + " (try --help)");
    }
    for (const TSubcommand &subcommand : Subcommands)
        if (arguments[1] == subcommand.Name) {
            // {"zavresults", "push", "--to", X} becomes {"zavresults", "--to", X}: ReadOptions
            // starts at index 1 and would take "push" for an unknown option.
            arguments.erase(arguments.begin() + 1);
            return subcommand.Run(std::move(arguments));
        }
    return Fail(ExitBadArguments, "no subcommand " + arguments[1] + " (try --help)");
}
