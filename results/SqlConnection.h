// A connection to the SQL database a results store lives in: an SQLite
// file, or a PostgreSQL server that the benches of a line share. The
// store's logic (results/Store.cpp) and the history's queries
// (results/History.cpp) are written once over this: plain SQL with '?' for
// the values, rows back, transactions, and the few places where the two
// databases differ (how the version is kept, which tables there are, the
// tables' types). What is SQLite's or libpq's own stays in
// SqliteConnection.cpp and PostgresConnection.cpp.
//
// Linux only: the cross builds have neither library.
#pragma once

#include "results/ReportRecord.h"
#include "results/Results.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

enum class TSqlFault {
    Busy,          // SQLite: another program holds the lock (tried again while opening)
    NotADatabase,  // the file is no SQLite database
    Schema,        // a table or column that is not there: not a results store
    Other,
};

// A failure of the connection. What() is "NAME: REASON"; Reason alone is
// the words after the name, so that the store and the history can add
// what was not done; Detail is the database's own words, where it said any.
class ESqlError : public EResultsError {
public:
    ESqlError(TSqlFault Fault, const std::string &Name, std::string Reason, std::string Detail = "")
        : EResultsError(Name + ": " + Reason), fault_(Fault), reason_(std::move(Reason)), detail_(std::move(Detail))
    {
    }
    TSqlFault Fault() const { return fault_; }
    const std::string &Reason() const { return reason_; }
    const std::string &Detail() const { return detail_; }

private:
    TSqlFault fault_;
    std::string reason_, detail_;
};

struct TSqlOptions {
    // How long a statement may wait for a lock another program holds.
    std::chrono::milliseconds Timeout{10000};
    // Looking back only: SQLite opens the file read-only and never makes it.
    bool ReadOnly = false;
    // SQLite: the most pages (of 4 KiB) the file may hold, for tests.
    std::optional<long long> MaxPages;
};

struct TSqlResult {
    std::vector<std::string> Columns;
    std::vector<std::vector<TSqlValue>> Rows;
};

enum class TSqlBegin {
    Read,    // one snapshot for several queries
    Write,   // a check stored: the write lock taken now (SQLite)
    Schema,  // tables made or upgraded: one program at a time
};

class TSqlConnection {
public:
    virtual ~TSqlConnection() = default;

    // The store as every line names it: the file, or the server's target
    // (which never holds a password).
    virtual const std::string &Name() const = 0;
    virtual bool Server() const = 0;

    // Runs one statement with '?' standing for Values in order; its rows.
    virtual TSqlResult Query(const std::string &Sql, const std::vector<TSqlValue> &Values = {}) = 0;
    // Runs statements without values, one after another.
    virtual void Execute(const std::string &Sql) = 0;

    virtual void Begin(TSqlBegin Kind) = 0;
    virtual void Commit() = 0;
    // Never throws: it runs while a failure is on its way out.
    virtual void Rollback() noexcept = 0;

    // The version of the store's tables, 0 for none: SQLite keeps it in the
    // file's header too (read without a table), PostgreSQL only in
    // schema_version.
    virtual int Version() = 0;
    // Keeps Version where the database keeps it besides schema_version.
    virtual void SetVersion(int Version) = 0;
    // How many tables of anyone's are there (a new store has none).
    virtual long long TableCount() = 0;
    // results/Schema.h's tables in this database's types.
    virtual std::string SchemaTables() const = 0;
    // Makes the connection fit for writing a store several programs share
    // (SQLite: its journal and pragmas). Run after the version was read, so
    // that a store of a newer program is left as it is.
    virtual void ShareForWriting() = 0;
};

// Whether Target names a PostgreSQL server (postgresql:// or postgres://)
// rather than an SQLite file.
bool IsServerTarget(const std::string &Target);

// Target with any password taken out, fit to print. A target that libpq
// cannot read, or one it would still read a secret from after the cut (a
// spelling the cut does not know), is not shown at all.
std::string TargetWithoutPassword(const std::string &Target);

// How libpq reads a server's target: no secret in it (also a file's name),
// a password among its parameters, or not at all.
enum class TTargetReading { Plain, Secret, Unreadable };
TTargetReading ReadTarget(const std::string &Target);

// Why a server's target cannot be used, judged as libpq reads it (its
// parameters after its own decoding): it holds a password, or libpq cannot
// read it. The reason never quotes the target; nothing for a file's name or
// a target that can be used.
std::optional<std::string> TargetRefused(const std::string &Target);

// The connection to Target: a server, or the SQLite file (made when it is
// not there and the options allow). Throws ESqlError (for a server
// target that holds a password too, without connecting).
std::unique_ptr<TSqlConnection> OpenSqlConnection(const std::string &Target, const TSqlOptions &Options);
std::unique_ptr<TSqlConnection> OpenSqliteConnection(const std::string &File, const TSqlOptions &Options);
std::unique_ptr<TSqlConnection> OpenPostgresConnection(const std::string &Target, const TSqlOptions &Options);

// A value as the queries read it: NULL gives nullopt, a number of either
// kind gives both, text gives itself.
std::optional<long long> SqlInteger(const TSqlValue &Value);
std::optional<double> SqlReal(const TSqlValue &Value);
std::optional<std::string> SqlText(const TSqlValue &Value);

// A transaction that rolls back unless committed: nothing half-stored.
class TSqlTransaction {
public:
    TSqlTransaction(TSqlConnection &Connection, TSqlBegin Kind) : connection_(Connection) { connection_.Begin(Kind); }
    ~TSqlTransaction()
    {
        if (!committed_) connection_.Rollback();
    }
    TSqlTransaction(const TSqlTransaction &) = delete;
    TSqlTransaction &operator=(const TSqlTransaction &) = delete;
    void Commit()
    {
        connection_.Commit();
        committed_ = true;
    }

private:
    TSqlConnection &connection_;
    bool committed_ = false;
};
