/*
 * Answers a filter with yields, failure counts and one device's checks, read from a results store
 * by SQL. ReadHistory checks the filter's days, opens the store through TReadStore, has
 * CheckVersion compare its version, and runs ReadFigures inside one read transaction. ReadFigures
 * takes each query's text and values from HistorySql, whose conditions come from Where, and reads
 * the answer's columns by position, so a SELECT list and the lambda reading it must change
 * together. An ESqlError from the connection leaves as an EHistoryError that names the trouble.
 */
#include "results/History.h"

#include "results/Schema.h"

#include "results/SqlConnection.h"

#include <chrono>
#include <map>
#include <memory>

namespace {

// A failure of the store's connection as the history says it.
[[noreturn]] void Unreadable(const ESqlError &Failure, const std::string &Name)
{
    // The first two faults mean that the file is something else; any other is reported as a store
    // that could not be read.
    switch (Failure.Fault()) {
    case TSqlFault::Schema: throw EHistoryError(Name + ": not a results store this program reads (" + Failure.Detail() + ")");
    case TSqlFault::NotADatabase: throw EHistoryError(Name + ": not a results store (" + Failure.Reason() + ")");
    default: throw EHistoryError(std::string(Failure.what()) + "; the store could not be read");
    }
}

// The store, open for reading only: looking back never changes it, and a
// store another program is writing is read as its last committed state.
class TReadStore {
public:
    // name_ is the target without its password and is what messages show; the connection itself is
    // opened with File as given.
    explicit TReadStore(const std::filesystem::path &File) : name_(TargetWithoutPassword(File.string()))
    {
        std::error_code error;
        // Only a file can be looked for on disk, so a server target goes straight to the
        // connection. An error while looking counts as not there.
        if (!IsServerTarget(File.string()) && !std::filesystem::exists(File, error))
            throw EHistoryError(name_ + ": no such store");
        TSqlOptions options;
        options.ReadOnly = true;
        try {
            connection_ = OpenSqlConnection(File.string(), options);
        } catch (const ESqlError &failure) {
            throw EHistoryError(failure.what());
        }
    }

    TSqlConnection &Connection() const { return *connection_; }
    const std::string &Name() const { return name_; }

private:
    std::string name_;
    std::unique_ptr<TSqlConnection> connection_;
};

// One row of a query's answer, read as the figures need it.
class TRow {
public:
    // Keeps a reference, not a copy: a TRow must not outlive the result row it was made from.
    explicit TRow(const std::vector<TSqlValue> &Values) : values_(Values) {}
    // NULL reads as 0 here; where the two differ, ask Null first or use Number or MaybeText.
    long long Whole(int Column) const { return SqlInteger(At(Column)).value_or(0); }
    bool Null(int Column) const { return std::holds_alternative<std::monostate>(At(Column)); }
    std::string Text(int Column) const { return MaybeText(Column).value_or(""); }
    std::optional<std::string> MaybeText(int Column) const
    {
        const TSqlValue &value = At(Column);
        if (const auto text = SqlText(value)) return text;
        // A whole number is turned into its digits, so a text column that holds 42 as an integer
        // still reads as "42". NULL and real numbers give nullopt.
        if (const auto whole = std::get_if<std::int64_t>(&value)) return std::to_string(*whole);
        return std::nullopt;
    }
    std::optional<double> Number(int Column) const { return SqlReal(At(Column)); }

private:
    // at() throws on a column the query did not select instead of reading past the row.
    const TSqlValue &At(int Column) const { return values_.at(static_cast<std::size_t>(Column)); }
    const std::vector<TSqlValue> &values_;
};

void CheckVersion(const TReadStore &Store)
{
    long long version = 0;
    try {
        version = Store.Connection().Version();
    } catch (const ESqlError &failure) {
        Unreadable(failure, Store.Name());
    }
    // Asked before the general test, so that a store from a newer program gets advice; the second
    // test is then left with lower versions.
    if (version > SchemaVersion)
        throw EHistoryError(Store.Name() + ": the store is of version " + std::to_string(version) +
                            ", newer than this program reads (" + std::to_string(SchemaVersion) +
                            "): look back on it with a newer zavresults");
    if (version != SchemaVersion)
        throw EHistoryError(Store.Name() + ": not a results store (its version is " + std::to_string(version) +
                            ", a store's is " + std::to_string(SchemaVersion) + ")");
}

// Strict on purpose: ten characters with digits and dashes in their places, so that an accepted
// day can be compared as text with the stored times.
std::optional<std::chrono::year_month_day> Day(std::string_view Text)
{
    if (Text.size() != 10 || Text[4] != '-' || Text[7] != '-') return std::nullopt;
    int parts[3] = {0, 0, 0};
    // Start and length of year, month and day: in "2026-12-16" they are at 0, 5 and 8.
    const std::size_t at[3][2] = {{0, 4}, {5, 2}, {8, 2}};
    for (int i = 0; i < 3; ++i)
        for (std::size_t k = 0; k < at[i][1]; ++k) {
            const char c = Text[at[i][0] + k];
            if (c < '0' || c > '9') return std::nullopt;
            // Builds the number digit by digit: "12" gives 1, then 1 * 10 + 2 = 12.
            parts[i] = parts[i] * 10 + (c - '0');
        }
    const std::chrono::year_month_day day{std::chrono::year(parts[0]), std::chrono::month(static_cast<unsigned>(parts[1])),
                                          std::chrono::day(static_cast<unsigned>(parts[2]))};
    // Catches what the digits alone cannot, such as month 13 or 30 February.
    if (!day.ok()) return std::nullopt;
    return day;
}

std::string DayText(std::chrono::year_month_day Day)
{
    char text[16];
    // The leading zeros matter: with them, days sort as text in the order of the calendar.
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(Day.year()),
                  static_cast<unsigned>(Day.month()), static_cast<unsigned>(Day.day()));
    return text;
}

// The filter as a condition on checks (alias c) and the values of its
// parameters, in order. The days are compared with started_utc itself,
// not with its day, so that the index on it (or on serial or part, then
// started_utc) narrows the rows: started_utc >= 'SINCE' takes every time
// of that day on, started_utc < 'the day after UNTIL' every time up to the
// end of UNTIL.
struct TWhere {
    // Either empty or starting with " WHERE ", so it can be put straight after the table's name.
    std::string Sql;
    std::vector<std::string> Values;
};

TWhere Where(const THistoryFilter &Filter)
{
    TWhere where;
    // Adds condition and value together, which keeps the n-th '?' in Sql matched to the n-th entry
    // of Values. What the user typed goes into Values only, never into the SQL.
    const auto add = [&where](const char *Condition, std::string Value) {
        where.Sql += std::string(where.Sql.empty() ? " WHERE " : " AND ") + Condition;
        where.Values.push_back(std::move(Value));
    };
    if (!Filter.Serial.empty()) add("c.serial = ?", Filter.Serial);
    if (!Filter.Part.empty()) add("c.part = ?", Filter.Part);
    if (!Filter.Since.empty()) {
        if (!Day(Filter.Since)) throw EHistoryError("--since " + Filter.Since + ": not a day YYYY-MM-DD");
        add("c.started_utc >= ?", Filter.Since);
    }
    if (!Filter.Until.empty()) {
        const auto until = Day(Filter.Until);
        if (!until) throw EHistoryError("--until " + Filter.Until + ": not a day YYYY-MM-DD");
        // Adding the day on sys_days carries over months and years: 2026-12-31 becomes
        // "2027-01-01".
        add("c.started_utc < ?", DayText(std::chrono::sys_days(*until) + std::chrono::days(1)));
    }
    return where;
}

// Where's condition followed by more (" AND ...").
std::string And(const TWhere &Where, const char *More)
{
    // Without a filter this starts the WHERE itself. More must hold no '?', because no value is
    // added for it.
    return Where.Sql + (Where.Sql.empty() ? " WHERE " : " AND ") + More;
}

// Counts the passed checks of a group. Over no rows at all sum gives NULL, not 0.
constexpr const char *Passed = "sum(CASE WHEN c.verdict = 'pass' THEN 1 ELSE 0 END)";

// Expects the checks counted in Column and the passed ones in the column after it, the order the
// yield queries select them in.
TYield YieldOf(const TRow &Query, int Column)
{
    return {Query.Whole(Column), Query.Whole(Column + 1)};
}

} // namespace

std::optional<std::string> DateRefused(std::string_view Text)
{
    if (Day(Text)) return std::nullopt;
    return "takes a day YYYY-MM-DD (UTC), not " + std::string(Text);
}

std::optional<double> TYield::Rate() const
{
    // Keeps a yield of nothing apart from a yield of 0, and avoids dividing by zero.
    if (Checked == 0) return std::nullopt;
    return static_cast<double>(Passed) / static_cast<double>(Checked);
}

THistorySql HistorySql(THistoryQuery Query, const THistoryFilter &Filter)
{
    const TWhere where = Where(Filter);
    const auto sql = [&where](std::string Sql) { return THistorySql{std::move(Sql), where.Values}; };
    switch (Query) {
    case THistoryQuery::Total:
        // Without GROUP BY this gives one row even when no check matches, so coalesce turns the
        // NULL of the sum into 0. The grouped queries need none, as a group has at least one row.
        return sql(std::string("SELECT count(*), coalesce(") + Passed + ", 0) FROM checks c" + where.Sql);
    case THistoryQuery::Days:
        // The first ten characters of started_utc are its day, so grouping by them gathers the
        // checks of one UTC day.
        return sql(std::string("SELECT substr(c.started_utc, 1, 10) AS day, count(*), ") + Passed + " FROM checks c" +
                   where.Sql + " GROUP BY substr(c.started_utc, 1, 10) ORDER BY day");
    case THistoryQuery::Parts:
        // "IS NOT NULL" is false for checks without a part, and false sorts before true, so they
        // come first whatever the database does with NULL.
        return sql(std::string("SELECT c.part, count(*), ") + Passed + " FROM checks c" + where.Sql +
                   " GROUP BY c.part ORDER BY c.part IS NOT NULL, c.part");
    case THistoryQuery::DayParts:
        return sql(std::string("SELECT substr(c.started_utc, 1, 10) AS day, c.part, count(*), ") + Passed +
                   " FROM checks c" + where.Sql +
                   " GROUP BY substr(c.started_utc, 1, 10), c.part ORDER BY day, c.part IS NOT NULL, c.part");
    case THistoryQuery::Channels:
        // Only the checks with a failed channel are looked into: channels
        // is read by its key (check_no, channel) for those, never scanned.
        // CROSS JOIN keeps SQLite's order (checks first); to any other
        // database it is the plain join it says.
        return sql("SELECT ch.channel, count(*) FROM checks c CROSS JOIN channels ch" +
                   And(where, "c.channels_failed > 0 AND ch.check_no = c.check_no AND ch.verdict = 'fail'") +
                   " GROUP BY ch.channel ORDER BY ch.channel");
    case THistoryQuery::Rules:
        // The two counts differ when one check breaks a rule several times: three rows from one
        // check give 3 and 1. The sort keys after the count settle ties, so that LIMIT cuts at the
        // same place each time.
        return sql("SELECT b.statistic, b.channel, count(*), count(DISTINCT b.check_no)"
                   " FROM checks c CROSS JOIN broken_rules b" +
                   And(where, "b.check_no = c.check_no") +
                   " GROUP BY b.statistic, b.channel"
                   " ORDER BY count(*) DESC, b.statistic, b.channel IS NULL, b.channel LIMIT " +
                   std::to_string(TopRules));
    case THistoryQuery::SerialChecks:
        // check_no breaks ties between checks started at the same time, which keeps their order
        // fixed.
        return sql("SELECT c.check_no, c.check_id, c.started_utc, c.verdict, c.part, c.station, c.operator,"
                   " c.channels_failed FROM checks c" + where.Sql + " ORDER BY c.started_utc, c.check_no");
    case THistoryQuery::SerialChannels:
        return sql("SELECT ch.check_no, ch.channel, ch.mean, ch.std FROM checks c CROSS JOIN channels ch" +
                   And(where, "ch.check_no = c.check_no") + " ORDER BY c.started_utc, c.check_no, ch.channel");
    }
    throw EHistoryError("no such query");
}

bool HistoryRuns(THistoryQuery Query, const THistoryFilter &Filter)
{
    // The two serial queries would return rows for every device without a serial; all other
    // queries run for any filter.
    return !(Query == THistoryQuery::SerialChecks || Query == THistoryQuery::SerialChannels) || !Filter.Serial.empty();
}

namespace {
// Declared ahead because ReadHistory calls it and its body comes later; both unnamed namespaces
// are the same one within this source.
THistory ReadFigures(TSqlConnection &Connection, const THistoryFilter &Filter);
}

THistory ReadHistory(const std::filesystem::path &File, const THistoryFilter &Filter)
{
    // The result is thrown away; only the check of the days inside Where counts.
    HistorySql(THistoryQuery::Total, Filter);  // refuses a day that is none before the store is opened
    const TReadStore store(File);
    CheckVersion(store);
    TSqlConnection &connection = store.Connection();
    try {
        // One snapshot for every query: a check stored meanwhile is in all
        // the figures or in none.
        TSqlTransaction transaction(connection, TSqlBegin::Read);
        THistory history = ReadFigures(connection, Filter);
        transaction.Commit();
        return history;
    } catch (const ESqlError &failure) {
        // Failures of the transaction and of the queries end here. CheckVersion stands outside the
        // try because it turns its own failures into EHistoryError.
        Unreadable(failure, store.Name());
    }
}

namespace {

THistory ReadFigures(TSqlConnection &Connection, const THistoryFilter &Filter)
{
    THistory history;
    history.Filter = Filter;
    // Runs one query and hands its rows to Row one at a time. The result lives until the loop
    // ends, so the TRow is valid during the call but must not be kept.
    const auto run = [&](THistoryQuery Query, const auto &Row) {
        const THistorySql sql = HistorySql(Query, Filter);
        const TSqlResult result = Connection.Query(sql.Sql, std::vector<TSqlValue>(sql.Values.begin(), sql.Values.end()));
        for (const auto &values : result.Rows) Row(TRow(values));
    };
    run(THistoryQuery::Total, [&](const TRow &Row) { history.Total = YieldOf(Row, 0); });
    run(THistoryQuery::Days, [&](const TRow &Row) { history.Days.push_back({Row.Text(0), YieldOf(Row, 1)}); });
    run(THistoryQuery::Parts, [&](const TRow &Row) { history.Parts.push_back({Row.MaybeText(0), YieldOf(Row, 1)}); });
    run(THistoryQuery::DayParts, [&](const TRow &Row) {
        history.DayParts.push_back({Row.Text(0), Row.MaybeText(1), YieldOf(Row, 2)});
    });
    run(THistoryQuery::Channels, [&](const TRow &Row) {
        const long long channel = Row.Whole(0);
        // ChannelFailures has 128 places, so a channel number outside 0 to 127 is passed over
        // instead of written beyond the array.
        if (channel >= 0 && channel < 128) history.ChannelFailures[static_cast<std::size_t>(channel)] = Row.Whole(1);
    });
    run(THistoryQuery::Rules, [&](const TRow &Row) {
        TRuleCount rule{Row.Text(0), std::nullopt, Row.Whole(2), Row.Whole(3)};
        // Whole would turn NULL into 0, which is a real channel; asking Null first keeps a rule of
        // the stream without a channel.
        if (!Row.Null(1)) rule.Channel = static_cast<int>(Row.Whole(1));
        history.Rules.push_back(std::move(rule));
    });
    if (HistoryRuns(THistoryQuery::SerialChecks, Filter)) {
        std::vector<TSerialCheck> checks;
        // Maps a check's number to its place in checks. Places stay right while the vector grows,
        // where pointers into it would not.
        std::map<long long, std::size_t> index;
        run(THistoryQuery::SerialChecks, [&](const TRow &Row) {
            TSerialCheck check;
            check.CheckNo = Row.Whole(0);
            check.Id = Row.Text(1);
            check.Started = Row.Text(2);
            check.Verdict = Row.Text(3);
            check.Part = Row.MaybeText(4);
            check.Station = Row.MaybeText(5);
            check.Operator = Row.MaybeText(6);
            check.ChannelsFailed = static_cast<int>(Row.Whole(7));
            // Must come before push_back: the size is then the place the new check is about to
            // take, 0 for the first.
            index[check.CheckNo] = checks.size();
            checks.push_back(std::move(check));
        });
        // Has to follow the query above, since index is filled there. Rows for a check not in
        // index or a channel outside the arrays are skipped.
        run(THistoryQuery::SerialChannels, [&](const TRow &Row) {
            const auto found = index.find(Row.Whole(0));
            const long long channel = Row.Whole(1);
            if (found == index.end() || channel < 0 || channel >= 128) return;
            TSerialCheck &check = checks[found->second];
            // A NULL in the store arrives as nullopt, the same as a channel without a row.
            check.Mean[static_cast<std::size_t>(channel)] = Row.Number(2);
            check.Std[static_cast<std::size_t>(channel)] = Row.Number(3);
        });
        // Set even when the serial has no checks: an empty list then says "none found", while
        // nullopt says that no serial was asked for.
        history.SerialChecks = std::move(checks);
    }
    return history;
}

} // namespace
