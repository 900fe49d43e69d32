// The results store (results/Schema.h) that every check that ends is added
// to, that `zavresults` lists, imports and pushes into, and that people
// query with SQL (docs/results.md): one SQLite file, or the database of a
// PostgreSQL server that the benches of a line share (a target
// postgresql://USER@HOST:PORT/DB or postgres://..., read as libpq reads
// it). Linux only: the cross builds keep their checks in a folder
// (results/Results.h).
//
// Every failure is one EResultsError line that names the file or the
// target (never a password) and says why in words; a check is stored
// whole, in one transaction, or not at all. Several programs may write one
// store at once (SQLite: WAL journal, a writer waits for another up to the
// busy timeout; the server: the same timeout on its locks and statements),
// and a check's id is stored once however many store it.
//
// The logic is written once, in Store.cpp, over results/SqlConnection.h;
// what is SQLite's or libpq's own stays behind that.
#pragma once

#include "results/ReportRecord.h"
#include "results/Results.h"
#include "results/SqlConnection.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TStoreSettings {
    // How long a writer waits for another before it gives up (the server:
    // a lock, or one statement).
    std::chrono::milliseconds BusyTimeout{10000};
    // The most pages (of 4 KiB) the file may hold, for tests: SQLite then
    // answers as it does on a full disk.
    std::optional<long long> MaxPages;
};

enum class TStored { Added, AlreadyThere };

// A check whose id is stored already with other contents: the one stored
// stays, this one is kept out, and the line names the check and what
// differs. The store itself is fine: the next check may go in.
class ECheckConflict : public EResultsError {
public:
    using EResultsError::EResultsError;
};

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
    // Opens Target (a file, or a server's target: IsServerTarget of
    // results/SqlConnection.h), creating its tables when there are none, or
    // bringing an older version's tables up to this one. Throws
    // EResultsError: a file that is not a database or not a results store,
    // one made by a newer program, one that cannot be created or opened; a
    // server that cannot be reached or refuses the login, a target holding
    // a password.
    explicit TResultsStore(const std::filesystem::path &Target, const TStoreSettings &Settings = {});
    ~TResultsStore();
    TResultsStore(const TResultsStore &) = delete;
    TResultsStore &operator=(const TResultsStore &) = delete;

    // Stores the check whose report's .json is Json, whole, in one
    // transaction; a check whose id is stored already with the same
    // contents adds nothing. Throws ENotAReport (results/ReportRecord.h) for
    // a text that is not a report, ECheckConflict for a known id with other
    // contents, EResultsError when the store could not take it.
    TStored StoreReport(std::string_view Json);
    // The same for a check's rows as they are (another store's: push).
    TStored StoreRows(const TCheckRows &Rows);

    // The checks Filter chooses, oldest first.
    std::vector<TCheckLine> Checks(const TCheckFilter &Filter);

    // Every check's check_no, in the order they were stored.
    std::vector<std::int64_t> CheckNumbers();
    // The rows of check CheckNo, as StoreRows takes them.
    TCheckRows Rows(std::int64_t CheckNo);

    // The store as the lines name it: the file, or the target.
    const std::string &Name() const;

private:
    std::unique_ptr<TSqlConnection> connection_;
};

// The day after Day ("2026-12-31" gives "2027-01-01"); nullopt when Day is
// not a date written YYYY-MM-DD.
std::optional<std::string> NextDay(const std::string &Day);
