// `zavresults history`: the history of a results store (results/History.h)
// as a page and a table.
#pragma once

#include <string>
#include <vector>

// Exit status of a store that cannot be read (missing, not a store, of
// another version).
inline constexpr int ExitStoreUnreadable = 5;

// Arguments are the subcommand's, "history" first (it stands where
// ReadOptions takes a program's name). Writes NAME.html and NAME.csv
// together or neither. Exit status: 0 written, 2 bad arguments, 4 a file
// could not be written, 5 the store cannot be read.
int HistoryCommand(const std::vector<std::string> &Arguments);
