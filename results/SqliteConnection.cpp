// The results store's connection to an SQLite file: opening (read-only for
// looking back), the pragmas that let several programs write one file, and
// SQLite's result codes in words a reader of the line can act on.
#include "results/SqlConnection.h"

#include "files/Json.h"
#include "results/Schema.h"

#include <sqlite3.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace {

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

TSqlFault FaultOf(int Code)
{
    switch (Code & 0xFF) {
    case SQLITE_BUSY: return TSqlFault::Busy;
    case SQLITE_NOTADB: return TSqlFault::NotADatabase;
    default: return TSqlFault::Other;
    }
}

class TSqliteConnection final : public TSqlConnection {
public:
    TSqliteConnection(const std::string &File, const TSqlOptions &Options) : name_(File), options_(Options)
    {
        // A reader opens the file for writing too where it may, only to
        // be the last connection that tidies the journal's files away on
        // closing (one opened read-only leaves them beside the store);
        // query_only keeps it from writing anything else. Where it may not
        // (a read-only medium), it reads read-only.
        const int flags = Options.ReadOnly ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        sqlite3 *db = nullptr;
        int opened = sqlite3_open_v2(name_.c_str(), &db, flags, nullptr);
        // (A write-protected file opens for reading alone without saying
        // so: asked.)
        if (Options.ReadOnly && (opened != SQLITE_OK || sqlite3_db_readonly(db, "main") == 1)) {
            sqlite3_close_v2(db);
            db = nullptr;
            opened = sqlite3_open_v2(name_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        }
        owned_.reset(db);  // closed on a failure too
        db_ = db;
        if (opened != SQLITE_OK) {
            if (Options.ReadOnly)
                throw ESqlError(TSqlFault::Other, name_,
                                "the store cannot be opened (" + std::string(db_ ? sqlite3_errmsg(db_) : "out of memory") + ")");
            Fail(opened);
        }
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, static_cast<int>(Options.Timeout.count()));
        if (Options.ReadOnly) sqlite3_exec(db_, "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
    }

    const std::string &Name() const override { return name_; }
    bool Server() const override { return false; }

    TSqlResult Query(const std::string &Sql, const std::vector<TSqlValue> &Values) override
    {
        sqlite3_stmt *statement = nullptr;
        const int prepared = sqlite3_prepare_v2(db_, Sql.c_str(), static_cast<int>(Sql.size()), &statement, nullptr);
        if (prepared != SQLITE_OK) {
            // A table or column that is not there: tables of another program.
            if ((prepared & 0xFF) == SQLITE_ERROR)
                throw ESqlError(TSqlFault::Schema, name_, "not a results store (" + std::string(sqlite3_errmsg(db_)) + ")",
                                sqlite3_errmsg(db_));
            Fail(prepared);
        }
        const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> owned(statement, sqlite3_finalize);
        for (std::size_t i = 0; i < Values.size(); ++i) Bind(statement, static_cast<int>(i) + 1, Values[i]);
        TSqlResult result;
        const int columns = sqlite3_column_count(statement);
        for (int i = 0; i < columns; ++i) result.Columns.emplace_back(sqlite3_column_name(statement, i));
        for (;;) {
            const int code = sqlite3_step(statement);
            if (code == SQLITE_DONE) break;
            if (code != SQLITE_ROW) Fail(code);
            std::vector<TSqlValue> &row = result.Rows.emplace_back();
            for (int i = 0; i < columns; ++i) {
                switch (sqlite3_column_type(statement, i)) {
                case SQLITE_INTEGER: row.emplace_back(std::int64_t{sqlite3_column_int64(statement, i)}); break;
                case SQLITE_FLOAT: row.emplace_back(sqlite3_column_double(statement, i)); break;
                case SQLITE_NULL: row.emplace_back(std::monostate{}); break;
                default: {
                    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, i));
                    row.emplace_back(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, i))));
                }
                }
            }
        }
        return result;
    }

    void Execute(const std::string &Sql) override
    {
        const int code = sqlite3_exec(db_, Sql.c_str(), nullptr, nullptr, nullptr);
        if (code != SQLITE_OK) Fail(code);
    }

    void Begin(TSqlBegin Kind) override
    {
        // IMMEDIATE: the write lock is taken (or waited for) now, not at the
        // first write, so that two writers never deadlock half-way. A read
        // takes its snapshot at its first query.
        Execute(Kind == TSqlBegin::Read ? "BEGIN" : "BEGIN IMMEDIATE");
    }
    void Commit() override { Execute("COMMIT"); }
    void Rollback() noexcept override { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }

    int Version() override
    {
        const TSqlResult result = Query("PRAGMA user_version", {});
        return result.Rows.empty() ? 0 : static_cast<int>(SqlInteger(result.Rows[0][0]).value_or(0));
    }
    void SetVersion(int Version) override { Execute("PRAGMA user_version = " + std::to_string(Version)); }
    long long TableCount() override
    {
        return SqlInteger(Query("SELECT count(*) FROM sqlite_master", {}).Rows.at(0).at(0)).value_or(0);
    }
    std::string SchemaTables() const override { return ::SchemaTables; }

    void ShareForWriting() override
    {
        if (options_.MaxPages) Execute("PRAGMA max_page_count = " + std::to_string(*options_.MaxPages));
        Execute("PRAGMA foreign_keys = ON");
        // WAL: readers never wait for the writer, and a writer only for another.
        const TSqlResult journal = Query("PRAGMA journal_mode = WAL", {});
        if (journal.Rows.empty() || SqlText(journal.Rows[0][0]) != "wal")
            throw ESqlError(TSqlFault::Other, name_, "cannot be shared by several programs (no WAL journal)");
    }

private:
    [[noreturn]] void Fail(int Code) const { throw ESqlError(FaultOf(Code), name_, Reason(db_, name_, Code, options_.Timeout)); }

    void Bind(sqlite3_stmt *Statement, int Index, const TSqlValue &Value) const
    {
        int code = SQLITE_OK;
        if (const auto *i = std::get_if<std::int64_t>(&Value))
            code = sqlite3_bind_int64(Statement, Index, *i);
        else if (const auto *d = std::get_if<double>(&Value))
            code = sqlite3_bind_double(Statement, Index, *d);
        else if (const auto *text = std::get_if<std::string>(&Value))
            code = sqlite3_bind_text64(Statement, Index, text->data(), text->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        else
            code = sqlite3_bind_null(Statement, Index);
        if (code != SQLITE_OK) Fail(code);
    }

    std::string name_;
    TSqlOptions options_;
    std::unique_ptr<sqlite3, int (*)(sqlite3 *)> owned_{nullptr, sqlite3_close_v2};
    sqlite3 *db_ = nullptr;
};

} // namespace

std::unique_ptr<TSqlConnection> OpenSqliteConnection(const std::string &File, const TSqlOptions &Options)
{
    return std::make_unique<TSqliteConnection>(File, Options);
}
