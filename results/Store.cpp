#include "results/Store.h"

#include "files/Json.h"
#include "files/RecordSink.h"
#include "files/UtcTime.h"
#include "results/ReportRecord.h"
#include "results/Schema.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <thread>

namespace {

// The steps that bring a store of an older version up to the next one, in
// order: Upgrades[v - 1] takes version v to v + 1. None yet: version 1 is
// the first. A new version adds its step here and its tables to Schema.h.
constexpr std::array<const char *, SchemaVersion - 1> Upgrades{};

// The rows of one table at most in one INSERT: far below either
// database's limit of values in one statement.
constexpr std::size_t RowsPerInsert = 256;

[[noreturn]] void Refuse(const TSqlConnection &Connection, const std::string &Why)
{
    throw EResultsError(Connection.Name() + ": " + Why);
}

// Runs Step; a failure says After (what was not done) after its reason.
// A store that is none is said as it is: nothing was meant to be done in it.
template <typename TStep>
auto Saying(const TSqlConnection &Connection, const std::string &After, TStep &&Step) -> decltype(Step())
{
    try {
        return Step();
    } catch (const ESqlError &failure) {
        if (failure.Fault() == TSqlFault::Schema) throw;
        throw ESqlError(failure.Fault(), Connection.Name(), failure.Reason() + After, failure.Detail());
    }
}

std::string InsertSql(const char *Table, const TSqlRow &Row, bool WithCheckNo, std::size_t Rows)
{
    std::string columns = WithCheckNo ? "check_no" : "", values = WithCheckNo ? "?" : "";
    for (const auto &[name, value] : Row) {
        columns += (columns.empty() ? "" : ", ") + name;
        values += values.empty() ? "?" : ", ?";
    }
    std::string sql = std::string("INSERT INTO ") + Table + " (" + columns + ") VALUES ";
    for (std::size_t i = 0; i < Rows; ++i) sql += (i ? ", (" : "(") + values + ")";
    return sql;
}

void InsertRows(TSqlConnection &Connection, const char *Table, const std::vector<TSqlRow> &Rows, std::int64_t CheckNo)
{
    for (std::size_t first = 0; first < Rows.size(); first += RowsPerInsert) {
        const std::size_t count = std::min(RowsPerInsert, Rows.size() - first);
        std::vector<TSqlValue> values;
        values.reserve(count * (Rows[first].size() + 1));
        for (std::size_t i = first; i < first + count; ++i) {
            values.emplace_back(CheckNo);
            for (const auto &[name, value] : Rows[i]) values.push_back(value);
        }
        Connection.Query(InsertSql(Table, Rows[first], true, count), values);
    }
}

// The version the store holds, refused when it is newer than this one or
// one that no program writes (below 0: there is no step up from it).
int StoredVersion(TSqlConnection &Connection)
{
    const int version = Connection.Version();
    if (version < 0) Refuse(Connection, "not a results store (results version " + std::to_string(version) + ")");
    if (version > SchemaVersion)
        Refuse(Connection, "made by a newer program (results version " + std::to_string(version) +
                               "; this program reads " + std::to_string(SchemaVersion) + ")");
    return version;
}

void CheckVersionTable(TSqlConnection &Connection, int Version)
{
    const TSqlResult result = Connection.Query("SELECT version FROM schema_version");
    if (result.Rows.size() != 1 || SqlInteger(result.Rows[0][0]) != Version)
        Refuse(Connection, "not a results store (its versions disagree)");
}

// Creates the tables of a new store, or brings an older one's up to this
// version, in one transaction: another program opening the same new store
// at once waits, then finds it made.
void MakeCurrent(TSqlConnection &Connection)
{
    // A store of this version needs no write: its readers take no lock.
    if (StoredVersion(Connection) == SchemaVersion) return CheckVersionTable(Connection, SchemaVersion);
    const std::string after = Connection.Server()
                                  ? "; the store was not set up (its tables are made on first use by a user allowed to create them)"
                                  : "; the store was not set up";
    Saying(Connection, after, [&] {
        TSqlTransaction transaction(Connection, TSqlBegin::Schema);
        int version = StoredVersion(Connection);
        if (version == SchemaVersion) return CheckVersionTable(Connection, version);
        if (version == 0) {
            if (Connection.TableCount() != 0) Refuse(Connection, "not a results store (it holds other tables)");
            Connection.Execute(Connection.SchemaTables());
            Connection.Execute("INSERT INTO schema_version (version) VALUES (" + std::to_string(SchemaVersion) + ")");
        } else {
            CheckVersionTable(Connection, version);
            for (; version < SchemaVersion; ++version) Connection.Execute(Upgrades[static_cast<std::size_t>(version - 1)]);
            Connection.Execute("UPDATE schema_version SET version = " + std::to_string(SchemaVersion));
        }
        Connection.SetVersion(SchemaVersion);
        transaction.Commit();
    });
}

void SetUp(TSqlConnection &Connection)
{
    // The version is read before anything is changed: a file that is no
    // database, or one of a newer program, is left as it is.
    StoredVersion(Connection);
    Connection.ShareForWriting();
    MakeCurrent(Connection);
}

// Whether a stored value is the one given: numbers by value (a whole number
// may come back as either kind; NaN is the same NaN), texts by their bytes.
bool SameValue(const TSqlValue &Stored, const TSqlValue &Given)
{
    if (std::holds_alternative<std::monostate>(Stored) || std::holds_alternative<std::monostate>(Given))
        return std::holds_alternative<std::monostate>(Stored) && std::holds_alternative<std::monostate>(Given);
    if (std::holds_alternative<std::string>(Stored) || std::holds_alternative<std::string>(Given))
        return Stored == Given;
    const double a = SqlReal(Stored).value_or(0), b = SqlReal(Given).value_or(0);
    return a == b || (std::isnan(a) && std::isnan(b));
}

// What of Rows differs from the check of the same id that the store holds
// ("serial", "channel 7's mean", "its broken rules"), or nullopt when it is
// the same check. When it was stored is no part of it.
std::optional<std::string> Difference(TSqlConnection &Connection, const TCheckRows &Rows)
{
    std::string columns;
    std::vector<const TSqlRow::value_type *> given;
    for (const auto &column : Rows.Check)
        if (column.first != "stored_utc") {
            columns += (columns.empty() ? "" : ", ") + column.first;
            given.push_back(&column);
        }
    const TSqlResult check =
        Connection.Query("SELECT check_no, " + columns + " FROM checks WHERE check_id = ?", {TSqlValue{Rows.CheckId}});
    if (check.Rows.size() != 1) return "its row";
    for (std::size_t i = 0; i < given.size(); ++i)
        if (!SameValue(check.Rows[0][i + 1], given[i]->second)) return given[i]->first;
    const TSqlValue checkNo = check.Rows[0][0];

    std::vector<const TSqlRow *> channels;
    for (const TSqlRow &row : Rows.Channels) channels.push_back(&row);
    const auto channelOf = [](const TSqlRow &Row) { return SqlInteger(Row.front().second).value_or(-1); };
    std::sort(channels.begin(), channels.end(),
              [&](const TSqlRow *a, const TSqlRow *b) { return channelOf(*a) < channelOf(*b); });
    std::string channelColumns;
    if (!channels.empty())
        for (const auto &column : *channels.front()) channelColumns += (channelColumns.empty() ? "" : ", ") + column.first;
    const TSqlResult stored =
        Connection.Query("SELECT " + (channelColumns.empty() ? std::string("channel") : channelColumns) +
                             " FROM channels WHERE check_no = ? ORDER BY channel",
                         {checkNo});
    if (stored.Rows.size() != channels.size()) return "its channels";
    for (std::size_t r = 0; r < channels.size(); ++r)
        for (std::size_t c = 0; c < channels[r]->size(); ++c)
            if (!SameValue(stored.Rows[r][c], (*channels[r])[c].second))
                return "channel " + std::to_string(channelOf(*channels[r])) + "'s " + (*channels[r])[c].first;
    const TSqlResult rules = Connection.Query("SELECT count(*) FROM broken_rules WHERE check_no = ?", {checkNo});
    if (SqlInteger(rules.Rows.at(0).at(0)).value_or(-1) != static_cast<long long>(Rows.BrokenRules.size()))
        return "its broken rules";
    return std::nullopt;
}

// A row of Result without its check_no, as the store takes it.
TSqlRow RowOf(const TSqlResult &Result, std::size_t Row)
{
    TSqlRow row;
    for (std::size_t i = 0; i < Result.Columns.size(); ++i)
        if (Result.Columns[i] != "check_no") row.emplace_back(Result.Columns[i], Result.Rows[Row][i]);
    return row;
}

} // namespace

TResultsStore::TResultsStore(const std::filesystem::path &Target, const TStoreSettings &Settings)
{
    TSqlOptions options;
    options.Timeout = Settings.BusyTimeout;
    options.MaxPages = Settings.MaxPages;
    connection_ = OpenSqlConnection(Utf8(Target), options);
    // The store was busy while it was opened, which a busy handler does not
    // always cover (a file another program is making, or turning to WAL):
    // it is tried again until the timeout.
    const auto deadline = std::chrono::steady_clock::now() + Settings.BusyTimeout;
    for (;;) {
        try {
            SetUp(*connection_);
            return;
        } catch (const ESqlError &failure) {
            if (failure.Fault() != TSqlFault::Busy || std::chrono::steady_clock::now() >= deadline) throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

TResultsStore::~TResultsStore() = default;

const std::string &TResultsStore::Name() const
{
    return connection_->Name();
}

TStored TResultsStore::StoreReport(std::string_view Json)
{
    return StoreRows(ReadReportRows(Json, IsoUtc(std::chrono::system_clock::now())));
}

TStored TResultsStore::StoreRows(const TCheckRows &Rows)
{
    TSqlConnection &c = *connection_;
    return Saying(c, "; check " + Rows.CheckId + " was not stored", [&] {
        TSqlTransaction transaction(c, TSqlBegin::Write);
        // Two programs storing the same check at once: the second waits for
        // the first's commit, then finds the id taken and adds nothing.
        std::vector<TSqlValue> values;
        for (const auto &[name, value] : Rows.Check) values.push_back(value);
        const TSqlResult inserted = c.Query(
            InsertSql("checks", Rows.Check, false, 1) + " ON CONFLICT (check_id) DO NOTHING RETURNING check_no", values);
        if (inserted.Rows.empty()) {
            if (const auto differs = Difference(c, Rows))
                throw ECheckConflict(c.Name() + ": check " + Rows.CheckId + " is stored already and this one differs in " +
                                     *differs + "; it was not stored");
            return TStored::AlreadyThere;
        }
        const std::int64_t checkNo = SqlInteger(inserted.Rows[0][0]).value_or(0);
        InsertRows(c, "channels", Rows.Channels, checkNo);
        InsertRows(c, "broken_rules", Rows.BrokenRules, checkNo);
        transaction.Commit();
        return TStored::Added;
    });
}

std::vector<TCheckLine> TResultsStore::Checks(const TCheckFilter &Filter)
{
    std::string sql = "SELECT check_id, started_utc, serial, part, verdict FROM checks WHERE 1 = 1";
    std::vector<TSqlValue> values;
    const auto where = [&](const std::string &Value, const char *Condition) {
        if (Value.empty()) return;
        sql += std::string(" AND ") + Condition;
        values.emplace_back(Value);
    };
    where(Filter.Serial, "serial = ?");
    where(Filter.Part, "part = ?");
    // Times are ISO 8601 text: a day's checks start at or after its date.
    where(Filter.SinceDay, "started_utc >= ?");
    where(Filter.UntilDay.empty() ? std::string() : NextDay(Filter.UntilDay).value_or(Filter.UntilDay), "started_utc < ?");
    sql += " ORDER BY started_utc, check_no";
    std::vector<TCheckLine> lines;
    for (const auto &row : connection_->Query(sql, values).Rows) {
        const auto text = [&row](int Column) { return SqlText(row[static_cast<std::size_t>(Column)]).value_or(""); };
        lines.push_back({text(0), text(1), text(2), text(3), text(4)});
    }
    return lines;
}

std::vector<std::int64_t> TResultsStore::CheckNumbers()
{
    std::vector<std::int64_t> numbers;
    for (const auto &row : connection_->Query("SELECT check_no FROM checks ORDER BY check_no").Rows)
        numbers.push_back(SqlInteger(row[0]).value_or(0));
    return numbers;
}

TCheckRows TResultsStore::Rows(std::int64_t CheckNo)
{
    TSqlConnection &c = *connection_;
    // One snapshot: the check's rows as one transaction stored them.
    TSqlTransaction transaction(c, TSqlBegin::Read);
    TCheckRows rows;
    const TSqlResult check = c.Query("SELECT * FROM checks WHERE check_no = ?", {CheckNo});
    if (check.Rows.size() != 1) Refuse(c, "no check " + std::to_string(CheckNo));
    rows.Check = RowOf(check, 0);
    for (const auto &[name, value] : rows.Check)
        if (name == "check_id") rows.CheckId = SqlText(value).value_or("");
    const TSqlResult channels = c.Query("SELECT * FROM channels WHERE check_no = ? ORDER BY channel", {CheckNo});
    for (std::size_t i = 0; i < channels.Rows.size(); ++i) rows.Channels.push_back(RowOf(channels, i));
    const TSqlResult rules = c.Query("SELECT * FROM broken_rules WHERE check_no = ? ORDER BY channel, statistic, rule_line", {CheckNo});
    for (std::size_t i = 0; i < rules.Rows.size(); ++i) rows.BrokenRules.push_back(RowOf(rules, i));
    transaction.Commit();
    return rows;
}

std::optional<std::string> NextDay(const std::string &Day)
{
    int year = 0;
    unsigned month = 0, day = 0;
    char end = 0;
    if (Day.size() != 10 || Day[4] != '-' || Day[7] != '-' ||
        std::sscanf(Day.c_str(), "%4d-%2u-%2u%c", &year, &month, &day, &end) != 3)
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
    if (!date.ok()) return std::nullopt;
    const std::chrono::year_month_day next{std::chrono::sys_days(date) + std::chrono::days(1)};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(next.year()), static_cast<unsigned>(next.month()),
                  static_cast<unsigned>(next.day()));
    return std::string(text);
}
