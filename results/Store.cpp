#include "results/Store.h"

#include "files/Json.h"
#include "files/RecordSink.h"
#include "files/UtcTime.h"
#include "results/ReportRecord.h"
#include "results/Schema.h"

#include <sqlite3.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include <unistd.h>

namespace {

// The steps that bring a store of an older version up to the next one, in
// order: Upgrades[v - 1] takes version v to v + 1. None yet: version 1 is
// the first. A new version adds its step here and its tables to Schema.h.
constexpr std::array<const char *, SchemaVersion - 1> Upgrades{};

// What an SQLite result means, in words a reader of the line can act on.
std::string Reason(sqlite3 *Db, const std::string &File, int Code, std::chrono::milliseconds Timeout)
{
    switch (Code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return "the store is locked by another program (waited " + JsonNumber(Timeout.count() / 1000.0) + " s)";
    case SQLITE_FULL: return "the disk is full";
    case SQLITE_NOTADB: return "not an SQLite database";
    case SQLITE_CORRUPT: return "the database is damaged";
    case SQLITE_READONLY: return "cannot be written (read-only)";
    case SQLITE_CANTOPEN: {
        // SQLite's own errno is that of its last try (read-only, after the
        // read-write open was refused): the folder says why.
        const std::filesystem::path file(std::u8string(File.begin(), File.end()));
        std::error_code error;
        if (!file.empty() && !std::filesystem::exists(file, error)) {
            const std::filesystem::path folder = file.parent_path();
            if (!std::filesystem::is_directory(folder, error)) return "cannot be created (no such folder)";
            if (::access(folder.c_str(), W_OK | X_OK) != 0)
                return "cannot be created (" + std::generic_category().message(errno) + ")";
        }
        const int system = Db ? sqlite3_system_errno(Db) : 0;
        return "cannot be opened" + (system ? " (" + std::generic_category().message(system) + ")" : std::string());
    }
    case SQLITE_IOERR: {
        const int error = Db ? sqlite3_system_errno(Db) : 0;
        if (error == ENOSPC || error == EFBIG || error == EDQUOT) return "the disk is full";
        return "cannot be read or written (" + (error ? std::generic_category().message(error) : std::string(sqlite3_errstr(Code))) + ")";
    }
    default: return "cannot be read or written (" + std::string(Db ? sqlite3_errmsg(Db) : sqlite3_errstr(Code)) + ")";
    }
}

// The store was busy: while it is opened, which a busy handler does not
// always cover (a file another program is making, or turning to WAL), it is
// tried again until the timeout.
class EBusy : public EResultsError {
public:
    using EResultsError::EResultsError;
};

} // namespace

struct TResultsStore::TConnection {
    sqlite3 *Db = nullptr;
    std::string Name;  // the file, as the lines name it
    std::chrono::milliseconds Timeout;

    ~TConnection() { sqlite3_close_v2(Db); }

    [[noreturn]] void Fail(int Code, const std::string &After = "") const
    {
        if ((Code & 0xFF) == SQLITE_BUSY) throw EBusy(Name + ": " + Reason(Db, Name, Code, Timeout) + After);
        throw EResultsError(Name + ": " + Reason(Db, Name, Code, Timeout) + After);
    }
    [[noreturn]] void Refuse(const std::string &Why) const { throw EResultsError(Name + ": " + Why); }

    void Execute(const char *Sql, const std::string &After = "") const
    {
        const int code = sqlite3_exec(Db, Sql, nullptr, nullptr, nullptr);
        if (code != SQLITE_OK) Fail(code, After);
    }
};

namespace {

using TConnection = TResultsStore::TConnection;

// A prepared statement, finalised when it goes.
class TStatement {
public:
    TStatement(const TConnection &Connection, const std::string &Sql, std::string After = "")
        : connection_(Connection), after_(std::move(After))
    {
        const int code = sqlite3_prepare_v2(Connection.Db, Sql.c_str(), static_cast<int>(Sql.size()), &statement_, nullptr);
        if (code != SQLITE_OK) {
            // A table or column that is not there: tables of another program.
            if ((code & 0xFF) == SQLITE_ERROR) Connection.Refuse("not a results store (" + std::string(sqlite3_errmsg(Connection.Db)) + ")");
            Connection.Fail(code, after_);
        }
    }
    ~TStatement() { sqlite3_finalize(statement_); }
    TStatement(const TStatement &) = delete;
    TStatement &operator=(const TStatement &) = delete;

    void Bind(int Index, const TSqlValue &Value)
    {
        int code = SQLITE_OK;
        if (const auto *i = std::get_if<std::int64_t>(&Value))
            code = sqlite3_bind_int64(statement_, Index, *i);
        else if (const auto *d = std::get_if<double>(&Value))
            code = sqlite3_bind_double(statement_, Index, *d);
        else if (const auto *text = std::get_if<std::string>(&Value))
            code = sqlite3_bind_text64(statement_, Index, text->data(), text->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        else
            code = sqlite3_bind_null(statement_, Index);
        if (code != SQLITE_OK) connection_.Fail(code, after_);
    }
    // True while there is a row.
    bool Step()
    {
        const int code = sqlite3_step(statement_);
        if (code == SQLITE_ROW) return true;
        if (code == SQLITE_DONE) return false;
        connection_.Fail(code, after_);
    }
    void Reset() { sqlite3_reset(statement_); }
    std::string Text(int Column) const
    {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement_, Column));
        return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, Column))) : std::string();
    }
    std::int64_t Integer(int Column) const { return sqlite3_column_int64(statement_, Column); }

private:
    const TConnection &connection_;
    std::string after_;
    sqlite3_stmt *statement_ = nullptr;
};

std::int64_t SingleInteger(const TConnection &Connection, const char *Sql)
{
    TStatement statement(Connection, Sql);
    return statement.Step() ? statement.Integer(0) : 0;
}

// A transaction that rolls back unless committed: nothing half-stored.
class TTransaction {
public:
    TTransaction(const TConnection &Connection, std::string After) : connection_(Connection), after_(std::move(After))
    {
        // IMMEDIATE: the write lock is taken (or waited for) now, not at the
        // first write, so that two writers never deadlock half-way.
        connection_.Execute("BEGIN IMMEDIATE", after_);
    }
    ~TTransaction()
    {
        if (!committed_) sqlite3_exec(connection_.Db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void Commit()
    {
        connection_.Execute("COMMIT", after_);
        committed_ = true;
    }

private:
    const TConnection &connection_;
    std::string after_;
    bool committed_ = false;
};

std::string InsertSql(const char *Table, const TSqlRow &Row, bool WithCheckNo)
{
    std::string columns = WithCheckNo ? "check_no" : "", values = WithCheckNo ? "?" : "";
    for (const auto &[name, value] : Row) {
        columns += (columns.empty() ? "" : ", ") + name;
        values += values.empty() ? "?" : ", ?";
    }
    return std::string("INSERT INTO ") + Table + " (" + columns + ") VALUES (" + values + ")";
}

void InsertRows(const TConnection &Connection, const char *Table, const std::vector<TSqlRow> &Rows,
                std::int64_t CheckNo, const std::string &After)
{
    if (Rows.empty()) return;
    TStatement insert(Connection, InsertSql(Table, Rows.front(), true), After);
    for (const TSqlRow &row : Rows) {
        insert.Bind(1, CheckNo);
        for (std::size_t i = 0; i < row.size(); ++i) insert.Bind(static_cast<int>(i) + 2, row[i].second);
        insert.Step();
        insert.Reset();
    }
}

// The version the store holds, in both places it is kept: the file's header
// (user_version, which SQLite reads without a table) and schema_version.
int StoredVersion(const TConnection &Connection)
{
    const auto version = SingleInteger(Connection, "PRAGMA user_version");
    if (version > SchemaVersion)
        Connection.Refuse("made by a newer program (results version " + std::to_string(version) +
                          "; this program reads " + std::to_string(SchemaVersion) + ")");
    return static_cast<int>(version);
}

void CheckVersionTable(const TConnection &Connection, int Version)
{
    TStatement statement(Connection, "SELECT version FROM schema_version");
    if (!statement.Step() || statement.Integer(0) != Version || statement.Step())
        Connection.Refuse("not a results store (its versions disagree)");
}

// Creates the tables of a new store, or brings an older one's up to this
// version, in one transaction: another program opening the same new file
// at once waits, then finds it made.
void MakeCurrent(const TConnection &Connection)
{
    // A store of this version needs no write: its readers take no lock.
    if (StoredVersion(Connection) == SchemaVersion) return CheckVersionTable(Connection, SchemaVersion);
    TTransaction transaction(Connection, "; the store was not set up");
    int version = StoredVersion(Connection);
    if (version == SchemaVersion) return CheckVersionTable(Connection, version);
    if (version == 0) {
        if (SingleInteger(Connection, "SELECT count(*) FROM sqlite_master") != 0)
            Connection.Refuse("not a results store (it holds other tables)");
        Connection.Execute(SchemaTables, "; the store was not set up");
        Connection.Execute(("INSERT INTO schema_version (version) VALUES (" + std::to_string(SchemaVersion) + ")").c_str());
    } else {
        CheckVersionTable(Connection, version);
        for (; version < SchemaVersion; ++version)
            Connection.Execute(Upgrades[static_cast<std::size_t>(version - 1)], "; the store was not upgraded");
        Connection.Execute(("UPDATE schema_version SET version = " + std::to_string(SchemaVersion)).c_str());
    }
    Connection.Execute(("PRAGMA user_version = " + std::to_string(SchemaVersion)).c_str());
    transaction.Commit();
}

void SetUp(const TConnection &c, const TStoreSettings &Settings)
{
    // The header's version is read before anything is changed: a file that
    // is no database, or one of a newer program, is left as it is.
    StoredVersion(c);
    if (Settings.MaxPages) c.Execute(("PRAGMA max_page_count = " + std::to_string(*Settings.MaxPages)).c_str());
    c.Execute("PRAGMA foreign_keys = ON");
    // WAL: readers never wait for the writer, and a writer only for another.
    {
        TStatement journal(c, "PRAGMA journal_mode = WAL");
        if (!journal.Step() || journal.Text(0) != "wal") c.Refuse("cannot be shared by several programs (no WAL journal)");
    }
    MakeCurrent(c);
}

} // namespace

TResultsStore::TResultsStore(const std::filesystem::path &File, const TStoreSettings &Settings)
    : file_(File), connection_(std::make_unique<TConnection>())
{
    TConnection &c = *connection_;
    c.Name = Utf8(File);
    c.Timeout = Settings.BusyTimeout;
    const int opened = sqlite3_open_v2(c.Name.c_str(), &c.Db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (opened != SQLITE_OK) c.Fail(opened);
    sqlite3_extended_result_codes(c.Db, 1);
    sqlite3_busy_timeout(c.Db, static_cast<int>(Settings.BusyTimeout.count()));
    const auto deadline = std::chrono::steady_clock::now() + Settings.BusyTimeout;
    for (;;) {
        try {
            SetUp(c, Settings);
            return;
        } catch (const EBusy &) {
            if (std::chrono::steady_clock::now() >= deadline) throw;
            sqlite3_sleep(5);
        }
    }
}

TResultsStore::~TResultsStore() = default;

TStored TResultsStore::StoreReport(std::string_view Json)
{
    const TCheckRows rows = ReadReportRows(Json, IsoUtc(std::chrono::system_clock::now()));
    const TConnection &c = *connection_;
    const std::string after = "; check " + rows.CheckId + " was not stored";
    TTransaction transaction(c, after);
    {
        TStatement known(c, "SELECT check_no FROM checks WHERE check_id = ?", after);
        known.Bind(1, rows.CheckId);
        if (known.Step()) return TStored::AlreadyThere;
    }
    {
        TStatement insert(c, InsertSql("checks", rows.Check, false), after);
        for (std::size_t i = 0; i < rows.Check.size(); ++i) insert.Bind(static_cast<int>(i) + 1, rows.Check[i].second);
        insert.Step();
    }
    std::int64_t checkNo = 0;
    {
        TStatement number(c, "SELECT check_no FROM checks WHERE check_id = ?", after);
        number.Bind(1, rows.CheckId);
        number.Step();
        checkNo = number.Integer(0);
    }
    InsertRows(c, "channels", rows.Channels, checkNo, after);
    InsertRows(c, "broken_rules", rows.BrokenRules, checkNo, after);
    transaction.Commit();
    return TStored::Added;
}

std::vector<TCheckLine> TResultsStore::Checks(const TCheckFilter &Filter)
{
    std::string sql = "SELECT check_id, started_utc, serial, part, verdict FROM checks WHERE 1 = 1";
    std::vector<std::string> values;
    const auto where = [&](const std::string &Value, const char *Condition) {
        if (Value.empty()) return;
        sql += std::string(" AND ") + Condition;
        values.push_back(Value);
    };
    where(Filter.Serial, "serial = ?");
    where(Filter.Part, "part = ?");
    // Times are ISO 8601 text: a day's checks start at or after its date.
    where(Filter.SinceDay, "started_utc >= ?");
    where(Filter.UntilDay.empty() ? std::string() : NextDay(Filter.UntilDay).value_or(Filter.UntilDay), "started_utc < ?");
    sql += " ORDER BY started_utc, check_no";
    TStatement select(*connection_, sql);
    for (std::size_t i = 0; i < values.size(); ++i) select.Bind(static_cast<int>(i) + 1, values[i]);
    std::vector<TCheckLine> lines;
    while (select.Step())
        lines.push_back({select.Text(0), select.Text(1), select.Text(2), select.Text(3), select.Text(4)});
    return lines;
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
