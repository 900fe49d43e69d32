// The options of a console program as one table: each option's name, and
// what it does with its value (or, for a switch, with none). Reading the
// command line by it gives every console program the same rules and the
// same lines: --help (or -h) prints the usage, --version the version, both
// on stdout with exit status 0; an option that is not in the table, one
// without its value and a value the option refuses are each one line on
// stderr with exit status 2. Only "--name value" is read: a value may
// begin with '-' (a negative threshold), and nothing is abbreviated.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

struct TOption {
    const char *Name;  // "--seconds"
    // Takes a value: "" when it is taken, else the whole error line (after
    // "program: "). Null for a switch, which has no value.
    std::function<std::string(const std::string &Value)> Take;
    // A switch: what giving it does.
    std::function<void()> Set = nullptr;
};

struct TProgramText {
    const char *Name;     // "zavcheck", which starts each error line
    const char *Usage;    // the --help text
    const char *Version;  // printed after the name for --version
};

// Reads Arguments (the program's own name first) by Options, in order, up
// to the first that ends the program. True when the program is to go on
// with what the options set; false when it is to end with Exit: after the
// usage or the version (0), or after an error line (2).
bool ReadOptions(const TProgramText &Program, const std::vector<std::string> &Arguments,
                 std::span<const TOption> Options, int &Exit);

// An option whose value is kept as it is given, in Field; Also, when
// given, runs as it is taken.
TOption TextOption(const char *Name, std::string &Field, std::function<void()> Also = nullptr);
// The --seconds option: a positive number of seconds, at most 1e9, with
// '.'; Set gets it.
TOption SecondsOption(std::function<void(double)> Set);
