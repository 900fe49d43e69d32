// Where every check that ends is kept, so that it can be looked back on:
// an SQLite store (a file, where the build has SQLite: Linux), the store
// on a line's PostgreSQL server (postgresql://USER@HOST:PORT/DB, Linux
// too), or a folder
// of report files (the Windows programs, whose cross build has no SQLite;
// `zavresults import FOLDER` adds such a folder to a store), or nowhere
// ("none"). A check is kept whole or not at all.
#pragma once

#include "check/Report.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// The one line a store that could not take a check says, e.g.
// "results.sqlite: the store is locked by another program (waited 10 s)".
class EResultsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// --results none: nothing is kept.
inline constexpr const char *NoResults = "none";

// Whether this build keeps checks in an SQLite store (else in a folder).
bool ResultsInStore();
// "results.sqlite" where checks go to a store, else "results" (a folder),
// both in the working folder.
std::string DefaultResults();

// Why Results cannot be used, in one line that shows no password: a
// server's target holding a password, or one libpq cannot read. Asked
// before a check starts, so that nothing runs for a check that could not be
// kept.
std::optional<std::string> ResultsRefused(const std::string &Results);

// The files on this machine that the store Results is kept in (its SQLite
// file and the journals beside it), which nothing a program writes may
// replace; none for a server's target, a folder of reports or "none".
std::vector<std::filesystem::path> StoreFiles(const std::string &Results);

// Keeps the ended check Report in Results (a name as given: the store's
// file, a server's target, the folder, or "none"; where the build has a store, a folder that
// is there keeps report files too). Throws EResultsError, leaving nothing of
// the check behind.
void KeepCheck(const std::string &Results, const TCheckReport &Report);

// The report files of one check in Folder (created when missing): the
// three files of WriteReport, named by the serial, the start and the id,
// so that no two checks share a name. Throws EResultsError.
void KeepCheckInFolder(const std::filesystem::path &Folder, const TCheckReport &Report);
