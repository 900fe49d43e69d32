// The limits a check judges by: a CSV file, one rule a row,
//   channels,statistic,min,max
// channels: a channel (0 to 127), a range ("32-63"), "*" for all of them, or
// "stream" for the stream's statistics; statistic: a short name (see
// StatisticName); min and max: numbers with '.' whatever the locale, an
// empty one being no bound. Lines starting with '#' and blank lines are
// comments; a first line "channels,statistic,min,max" is the header.
#pragma once

#include "check/Statistics.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct TLimitRule {
    int Line = 0;           // in the file, from 1
    bool Stream = false;    // a rule on the stream's statistics
    int First = 0, Last = 0;  // the channels it applies to, inclusive
    TStatistic Statistic = TStatistic::Mean;
    std::optional<double> Min, Max;
    std::string Channels;   // as written, for the report
    // Judged only where the rate can show the mains frequency, else left
    // out with a note (the built-in mains rule).
    bool NeedsMains = false;
};

struct TLimits {
    std::string Source;     // the file's name as given
    std::string Sha256;     // of the file's bytes; "" for the built-in rules
    std::vector<TLimitRule> Rules;
};

// "Limits.csv, line 4: unknown statistic "sdt" (...)".
class ELimitsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The whole text parsed; Source names it in errors. Throws ELimitsError at
// the first bad line, so that nothing is judged by half a file.
TLimits ParseLimits(const std::string &Text, const std::string &Source);
// The file read whole and parsed. Throws ELimitsError, also when it cannot
// be read.
TLimits ReadLimits(const std::filesystem::path &File);

inline constexpr const char *LimitsFileName = "Limits.csv";

// The rules that need no knowledge of the device: no missing or infinite
// value, no flat channel, no channel bridged to another, none whose noise
// or mains hum is unlike its peers' (see docs/check.md). Named "built-in"
// (zavcheck --limits builtin).
TLimits BuiltinLimits();
inline constexpr const char *BuiltinLimitsName = "builtin";
inline constexpr const char *BuiltinLimitsSource = "built-in rules";
