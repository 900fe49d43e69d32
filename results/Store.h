// The results store: one SQLite file (results/Schema.h) that every check
// that ends is added to, that `zavresults` lists and imports into, and that
// people query with SQL (docs/results.md). Linux only: the cross builds
// keep their checks in a folder (results/Results.h).
//
// Every failure is one EResultsError line that names the file and says
// why in words; a check is stored whole, in one transaction, or not at all.
// Several programs may write one store at once (WAL journal; a writer
// waits for another up to the busy timeout).
//
// What is SQLite's own (opening, pragmas, its error codes, its versions in
// the file's header) stays in Store.cpp; the statements are plain SQL over
// the rows of results/ReportRecord.h, so that another SQL store can follow.
#pragma once

#include "results/Results.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TStoreSettings {
    // How long a writer waits for another before it gives up.
    std::chrono::milliseconds BusyTimeout{10000};
    // The most pages (of 4 KiB) the file may hold, for tests: SQLite then
    // answers as it does on a full disk.
    std::optional<long long> MaxPages;
};

enum class TStored { Added, AlreadyThere };

// The checks to list: each field empty for any. Days are "YYYY-MM-DD",
// the UTC day of the check's start, Until included.
struct TCheckFilter {
    std::string Serial, Part, SinceDay, UntilDay;
};

struct TCheckLine {
    std::string CheckId, StartedUtc, Serial, Part, Verdict;  // "" for NULL
};

class TResultsStore {
public:
    // Opens File, creating it (and its tables) when it is not there, or
    // bringing an older version's tables up to this one. Throws
    // EResultsError: a file that is not a database or not a results store,
    // one made by a newer program, one that cannot be created or opened.
    explicit TResultsStore(const std::filesystem::path &File, const TStoreSettings &Settings = {});
    ~TResultsStore();
    TResultsStore(const TResultsStore &) = delete;
    TResultsStore &operator=(const TResultsStore &) = delete;

    // Stores the check whose report's .json is Json, whole, in one
    // transaction; a check whose id is stored already adds nothing.
    // Throws ENotAReport (results/ReportRecord.h) for a text that is not a
    // report, EResultsError when the store could not take it.
    TStored StoreReport(std::string_view Json);

    // The checks Filter chooses, oldest first.
    std::vector<TCheckLine> Checks(const TCheckFilter &Filter);

    const std::filesystem::path &File() const { return file_; }

    struct TConnection;

private:
    std::filesystem::path file_;
    std::unique_ptr<TConnection> connection_;
};

// The day after Day ("2026-12-31" gives "2027-01-01"); nullopt when Day is
// not a date written YYYY-MM-DD.
std::optional<std::string> NextDay(const std::string &Day);
