// Looking back on the checks a results store keeps (results/Schema.h):
// the yield by day and by part, the channels that fail most across
// devices, the rules most often broken, and one device's checks with the
// drift of its channels between them. Every figure is one plain SQL query
// over the store (docs/results-history.md shows each), narrowed by the
// filter through the store's indexes, so that it answers as quickly from a
// store of a hundred thousand checks as from a small one.
//
//   zavresults history [--results FILE] [--serial SN] [--part P]
//                      [--since DATE] [--until DATE] --report NAME
//
// (console/HistoryCommand.h) writes NAME.html (one self-contained page)
// and NAME.csv (one long table) from them.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The one line a store that cannot be read says, e.g.
// "results.sqlite: not a results store (file is not a database)".
class EHistoryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Which checks are looked back on; an empty field narrows nothing. Days
// are UTC days "YYYY-MM-DD", both ends included.
struct THistoryFilter {
    std::string Serial;
    std::string Part;
    std::string Since;
    std::string Until;
};

// A DATE as the filter takes it: nullopt when Text is a real day
// "YYYY-MM-DD", else why not (after "--since ").
std::optional<std::string> DateRefused(std::string_view Text);

struct TYield {
    long long Checked = 0;
    long long Passed = 0;
    // Passed / Checked; nullopt with nothing checked.
    std::optional<double> Rate() const;
};

struct TDayYield {
    std::string Day;  // "2026-12-16"
    TYield Yield;
};

struct TPartYield {
    std::optional<std::string> Part;  // nullopt: checks without a part
    TYield Yield;
};

struct TDayPartYield {
    std::string Day;
    std::optional<std::string> Part;
    TYield Yield;
};

struct TRuleCount {
    std::string Statistic;
    std::optional<int> Channel;  // nullopt: a rule of the stream
    long long Count = 0;         // rows of broken_rules: how often it was broken
    long long Checks = 0;        // in how many checks
};

struct TSerialCheck {
    long long CheckNo = 0;
    std::string Id;
    std::string Started;  // started_utc as stored
    std::string Verdict;  // "pass" or "fail"
    std::optional<std::string> Part, Station, Operator;
    int ChannelsFailed = 0;
    // Each channel's mean and std in this check; nullopt where the store has
    // none (a channel without a value, or no row).
    std::array<std::optional<double>, 128> Mean{}, Std{};
};

struct THistory {
    THistoryFilter Filter;
    TYield Total;
    std::vector<TDayYield> Days;          // by day, oldest first
    std::vector<TPartYield> Parts;        // by part, checks without one first
    std::vector<TDayPartYield> DayParts;  // by day, then part
    std::array<long long, 128> ChannelFailures{};  // checks in which the channel failed
    std::vector<TRuleCount> Rules;        // most often broken first, at most TopRules
    // With a serial in the filter: its checks, oldest first.
    std::optional<std::vector<TSerialCheck>> SerialChecks;
};

inline constexpr int TopRules = 20;

// The queries behind the figures, each as its SQL with '?' for the
// filter's values, and those values in order: what ReadHistory runs, and
// what the tests and the benchmark hand to SQLite themselves.
enum class THistoryQuery { Total, Days, Parts, DayParts, Channels, Rules, SerialChecks, SerialChannels };
inline constexpr THistoryQuery HistoryQueries[] = {
    THistoryQuery::Total,    THistoryQuery::Days,  THistoryQuery::Parts,        THistoryQuery::DayParts,
    THistoryQuery::Channels, THistoryQuery::Rules, THistoryQuery::SerialChecks, THistoryQuery::SerialChannels};
struct THistorySql {
    std::string Sql;
    std::vector<std::string> Values;
};
// Throws EHistoryError for a day of the filter that is not YYYY-MM-DD.
THistorySql HistorySql(THistoryQuery Query, const THistoryFilter &Filter);
// Whether ReadHistory runs Query for Filter (a serial's queries only
// with a serial).
bool HistoryRuns(THistoryQuery Query, const THistoryFilter &Filter);

// Reads the history of the store File (opened read-only, never changed).
// Throws EHistoryError when it is missing, not an SQLite file, not a
// results store, of another version, or cannot be read.
THistory ReadHistory(const std::filesystem::path &File, const THistoryFilter &Filter);

// The two files of a history.
std::string HistoryHtml(const THistory &History, const std::string &Store);
std::string HistoryCsv(const THistory &History);
