// A check's report (.json) read as the rows of the results store's tables
// (results/Schema.h): what both `zavresults import` and a check that ends
// store, so that one path reads them. Nothing here knows a database: the
// rows are columns and values that any SQL store binds as they are.
#pragma once

#include "results/Results.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// An SQL value: NULL, an integer, a real (infinities too) or UTF-8 text.
using TSqlValue = std::variant<std::monostate, std::int64_t, double, std::string>;

// One row of a table: its columns by name, in the order they are bound.
using TSqlRow = std::vector<std::pair<std::string, TSqlValue>>;

struct TCheckRows {
    std::string CheckId;
    TSqlRow Check;                    // of checks, all but check_no
    std::vector<TSqlRow> Channels;    // of channels, 128, all but check_no
    std::vector<TSqlRow> BrokenRules; // of broken_rules, all but check_no
};

// A text that is not a check's report: the reason, e.g. "not a check's
// report (no check_id)".
class ENotAReport : public EResultsError {
public:
    using EResultsError::EResultsError;
};

// The rows of the report Json; StoredUtc is the stored_utc of its checks
// row. Throws ENotAReport.
TCheckRows ReadReportRows(std::string_view Json, const std::string &StoredUtc);

// The columns of channels after check_no, channel and verdict: every
// channel statistic of check/Statistics.h, in its rows' order.
std::vector<std::string> ChannelStatisticColumns();
