/*
 * Turns the checks kept in a results store into an HTML page and a CSV table. Options are read
 * straight into local variables and a filter, then the report's two file names are compared with
 * the store's own files. Only after that is the store read, and both texts are complete before
 * writing starts. Each stage that fails ends the command with its own message and exit status.
 */
#include "console/HistoryCommand.h"

#include "console/ConsoleProgram.h"
#include "console/ConsoleStart.h"
#include "console/Options.h"
#include "files/RecordSink.h"
#include "files/WholeFile.h"
#include "files/SameFile.h"
#include "results/History.h"
#include "results/Results.h"

#include <array>

#ifndef ZAV_VERSION
#  define ZAV_VERSION "unknown"
#endif

namespace {

constexpr const char *Program = "zavresults";

constexpr const char *Usage = R"(Usage: zavresults history [--results FILE] [--serial SN] [--part P]
                          [--since DATE] [--until DATE] --report NAME

Looks back on the checks kept in a results store: the yield by day and by
part, how often each channel failed, the rules most often broken, and for
one serial its checks and how its channels drifted between them.

  --results FILE  the store (results.sqlite in the working folder), or a
                  line's server: postgresql://USER@HOST:PORT/DB
  --serial SN     only the checks of this serial; adds its checks and drift
  --part P        only the checks of this part
  --since DATE    only checks started on DATE (YYYY-MM-DD, UTC) or later
  --until DATE    only checks started on DATE (UTC) or earlier
  --report NAME   writes NAME.html (a page to read and print) and NAME.csv
                  (one long table: section,day,part,channel,...)

Exit status: 0 written, 2 bad arguments (also a NAME whose files would
replace the store), 4 a file could not be written, 5 the store cannot be read.
)";

// The returned option keeps a reference to Field, so Field must outlive it. The handler answers
// with the reason for a refusal, or with an empty string once the date is stored; a refused date
// leaves Field as it was.
TOption DateOption(const char *Name, std::string &Field)
{
    return {Name, [Name, &Field](const std::string &Value) {
                if (const auto refused = DateRefused(Value)) return std::string(Name) + " " + *refused;
                Field = Value;
                return std::string();
            }};
}

} // namespace

int HistoryCommand(const std::vector<std::string> &Arguments)
{
    // Where checks are kept when nothing else is said: the store a check
    // goes to by default (history exists only where the build has SQLite).
    std::string results = "results.sqlite";
    std::string report;
    // Declared before the options, which write into its fields by reference while ReadOptions
    // runs.
    THistoryFilter filter;
    const std::array options{
        TextOption("--results", results),
        TextOption("--serial", filter.Serial),
        TextOption("--part", filter.Part),
        DateOption("--since", filter.Since),
        DateOption("--until", filter.Until),
        TextOption("--report", report),
    };
    const TProgramText text{Program, Usage, ZAV_VERSION};
    int exit = ExitCompleted;
    // On false the command ends here with whatever status ReadOptions left in exit.
    if (!ReadOptions(text, Arguments, options, exit)) return exit;
    if (report.empty()) return ConsoleFail(Program, ExitBadArguments, "history needs --report NAME (try --help)");
    // Dates are compared as text, which follows the calendar because the year comes first and
    // months and days are zero-padded: 09-30 sorts before 10-01. Equal dates pass and select a
    // single day.
    if (!filter.Since.empty() && !filter.Until.empty() && filter.Until < filter.Since)
        return ConsoleFail(Program, ExitBadArguments,
                           "--until " + filter.Until + " is before --since " + filter.Since + ": no day is between them");

    const std::filesystem::path stem = PathOfUtf8(report);
    std::filesystem::path html = stem, csv = stem;
    // Appended rather than set with replace_extension, which would cut a name at its last dot:
    // "line.2" has to give "line.2.html", not "line.html".
    html += ".html";
    csv += ".csv";
    // StoreFiles may name several files for one store, and the report must not land on any of
    // them.
    std::vector<TNamedFile> store;
    for (const std::filesystem::path &file : StoreFiles(results)) store.push_back({file, "the results store"});
    const std::array<std::filesystem::path, 2> written{html, csv};
    // Tested before the store is opened, so a badly chosen name costs no reading and leaves the
    // store untouched.
    if (const auto overwrite = FirstOverwrite(written, store))
        return ConsoleFail(Program, ExitBadArguments,
                           "the history " + Utf8(overwrite->Output) + " would replace " + overwrite->Input.What + ", " +
                               Utf8(overwrite->Input.File) + "; choose another --report name");

    THistory history;
    try {
        history = ReadHistory(PathOfUtf8(results), filter);
    } catch (const EHistoryError &failure) {
        return ConsoleFail(Program, ExitStoreUnreadable, failure.what());
    }
    try {
        // Both texts are built in memory first and handed over together, so no file is begun while
        // the other is still being composed.
        const std::array<TWholeFile, 2> files{TWholeFile{html, HistoryHtml(history, results)},
                                              TWholeFile{csv, HistoryCsv(history)}};
        WriteWholeFiles(files);
    } catch (const ERecordFileError &failure) {
        return ConsoleFail(Program, ExitFileError, failure.what());
    }
    // The summary goes to stdout, while ConsoleFail writes to stderr, so redirected output holds
    // no error lines.
    std::printf("%s: %lld checks, %lld passed; written %s and %s\n", Program, history.Total.Checked,
                history.Total.Passed, Utf8(html).c_str(), Utf8(csv).c_str());
    return ExitCompleted;
}
