// The results store's connection to a PostgreSQL server through libpq: the
// target read as libpq reads it (a URI, a service, PGPASSFILE or ~/.pgpass
// for the password, never a password in the target), timeouts so that no
// bench waits for ever, and the server's errors in one line each.
#include "results/SqlConnection.h"

#include "results/Schema.h"

#include <libpq-fe.h>

#include <charconv>
#include <cmath>
#include <regex>

namespace {

// The key of the advisory lock that makes the tables of a new store one
// program at a time ("zavres").
constexpr long long SchemaLockKey = 0x7a6176726573;

// The first line of a libpq message, without libpq's preamble.
std::string FirstLine(std::string Message)
{
    const auto end = Message.find('\n');
    if (end != std::string::npos) Message.resize(end);
    for (const char *preamble : {"FATAL:  ", "ERROR:  "})
        if (const auto at = Message.find(preamble); at != std::string::npos) Message.erase(at, std::string(preamble).size());
    while (!Message.empty() && (Message.back() == ' ' || Message.back() == '\r')) Message.pop_back();
    return Message;
}

// Why a connection could not be made, from libpq's message (a line per
// host it tried: the first says why). The server says its part in its own
// language; a refused password is known without reading it.
std::string ConnectReason(PGconn *Connection)
{
    std::string line = FirstLine(PQerrorMessage(Connection));
    if (const auto failed = line.find(" failed: "); line.starts_with("connection to server") && failed != std::string::npos)
        line = FirstLine(line.substr(failed + 9));
    if (line.find("database") != std::string::npos && line.find("does not exist") != std::string::npos)
        return "no such database on the server (" + line + ")";
    if (line.find("no password supplied") != std::string::npos)
        return "the server asks for a password and none was found (put it in PGPASSFILE or ~/.pgpass)";
    if (PQconnectionUsedPassword(Connection) || line.find("password authentication failed") != std::string::npos)
        return "the server refused the login (" + line + "; the password is read from PGPASSFILE or ~/.pgpass)";
    if (line.find("timeout expired") != std::string::npos)
        return "the server did not answer in time (connect timeout expired)";
    return "cannot connect to the server (" + line + ")";
}

std::string DoubleText(double Value)
{
    if (std::isnan(Value)) return "NaN";
    if (std::isinf(Value)) return Value > 0 ? "Infinity" : "-Infinity";
    char text[32];
    // Shortest text that reads back as the same double.
    const auto end = std::to_chars(text, text + sizeof text, Value).ptr;
    return std::string(text, end);
}

TSqlValue ValueOf(const char *Text, int Length, Oid Type)
{
    const std::string_view text(Text, static_cast<std::size_t>(Length));
    switch (Type) {
    case 16: return std::int64_t{text == "t" ? 1 : 0};  // bool
    case 20:
    case 21:
    case 23:
    case 26:
    case 1700: {  // whole numbers, and numeric where it is whole
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error == std::errc() && end == text.data() + text.size()) return value;
        [[fallthrough]];
    }
    case 700:
    case 701: {
        if (text == "Infinity") return INFINITY;
        if (text == "-Infinity") return -INFINITY;
        if (text == "NaN") return NAN;
        double value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        return value;
    }
    default: return std::string(text);
    }
}

// '?' outside quoted text becomes $1, $2, ...: the store's SQL is written
// once, with SQLite's placeholders.
std::string Numbered(const std::string &Sql)
{
    std::string out;
    out.reserve(Sql.size() + 16);
    int next = 1;
    char quote = 0;
    for (const char c : Sql) {
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '?') {
            out += '$' + std::to_string(next++);
            continue;
        }
        out += c;
    }
    return out;
}

using TResultPtr = std::unique_ptr<PGresult, void (*)(PGresult *)>;

class TPostgresConnection final : public TSqlConnection {
public:
    TPostgresConnection(const std::string &Target, const TSqlOptions &Options)
        : name_(TargetWithoutPassword(Target)), options_(Options)
    {
        if (const auto refused = TargetRefused(Target)) throw ESqlError(TSqlFault::Other, name_, *refused);

        // The target's own connect_timeout, when it says one, comes later and
        // wins: a server that never answers is given up after 10 s.
        const char *keywords[] = {"connect_timeout", "fallback_application_name", "dbname", nullptr};
        const char *values[] = {"10", "zavtestbed", Target.c_str(), nullptr};
        connection_ = PQconnectdbParams(keywords, values, 1);
        owned_.reset(connection_);  // finished on a failure too
        if (!connection_) throw ESqlError(TSqlFault::Other, name_, "cannot connect to the server (out of memory)");
        if (PQstatus(connection_) != CONNECTION_OK)
            throw ESqlError(TSqlFault::Other, name_, ConnectReason(connection_));
        // The server's notices (a table made, ...) are no business of the
        // program's output.
        PQsetNoticeProcessor(connection_, [](void *, const char *) {}, nullptr);
        // A lock another session holds is waited for as long as SQLite's
        // busy timeout; a check's statement (a few rows, and that wait) no
        // longer than twice that. Looking back may take its time over a
        // large store.
        Execute("SET lock_timeout = " + std::to_string(Options.Timeout.count()) +
                "; SET statement_timeout = " + (Options.ReadOnly ? "0" : std::to_string(StatementTimeout().count())));
    }

    const std::string &Name() const override { return name_; }
    bool Server() const override { return true; }

    TSqlResult Query(const std::string &Sql, const std::vector<TSqlValue> &Values) override
    {
        std::vector<std::string> texts(Values.size());
        std::vector<const char *> pointers(Values.size(), nullptr);
        for (std::size_t i = 0; i < Values.size(); ++i) {
            const TSqlValue &value = Values[i];
            if (std::holds_alternative<std::monostate>(value)) continue;
            if (const auto *whole = std::get_if<std::int64_t>(&value))
                texts[i] = std::to_string(*whole);
            else if (const auto *real = std::get_if<double>(&value))
                texts[i] = DoubleText(*real);
            else
                texts[i] = std::get<std::string>(value);
            pointers[i] = texts[i].c_str();
        }
        const TResultPtr result(PQexecParams(connection_, Numbered(Sql).c_str(), static_cast<int>(Values.size()), nullptr,
                                             pointers.data(), nullptr, nullptr, 0),
                                PQclear);
        Check(result.get());
        TSqlResult out;
        const int columns = PQnfields(result.get()), rows = PQntuples(result.get());
        for (int c = 0; c < columns; ++c) out.Columns.emplace_back(PQfname(result.get(), c));
        out.Rows.reserve(static_cast<std::size_t>(rows));
        for (int r = 0; r < rows; ++r) {
            std::vector<TSqlValue> &row = out.Rows.emplace_back();
            row.reserve(static_cast<std::size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                if (PQgetisnull(result.get(), r, c))
                    row.emplace_back(std::monostate{});
                else
                    row.push_back(ValueOf(PQgetvalue(result.get(), r, c), PQgetlength(result.get(), r, c),
                                          PQftype(result.get(), c)));
            }
        }
        return out;
    }

    void Execute(const std::string &Sql) override
    {
        const TResultPtr result(PQexec(connection_, Sql.c_str()), PQclear);
        Check(result.get());
    }

    void Begin(TSqlBegin Kind) override
    {
        switch (Kind) {
        case TSqlBegin::Read: Execute("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"); break;
        case TSqlBegin::Write: Execute("BEGIN"); break;
        case TSqlBegin::Schema:
            // Two benches making a new store at once: the second waits, then
            // finds it made (there is no table to lock yet).
            Execute("BEGIN; SELECT pg_advisory_xact_lock(" + std::to_string(SchemaLockKey) + ")");
            break;
        }
    }
    void Commit() override
    {
        const TResultPtr result(PQexec(connection_, "COMMIT"), PQclear);
        Check(result.get());
        // A transaction that had failed answers COMMIT with ROLLBACK.
        if (std::string_view(PQcmdStatus(result.get())) == "ROLLBACK")
            throw ESqlError(TSqlFault::Other, name_, "the server rolled the transaction back");
    }
    void Rollback() noexcept override
    {
        if (PQstatus(connection_) == CONNECTION_OK) PQclear(PQexec(connection_, "ROLLBACK"));
    }

    int Version() override
    {
        if (SqlInteger(Query("SELECT count(*) FROM information_schema.tables WHERE table_schema = current_schema()"
                             " AND table_name = 'schema_version'",
                             {})
                           .Rows.at(0)
                           .at(0))
                .value_or(0) == 0)
            return 0;
        return static_cast<int>(
            SqlInteger(Query("SELECT coalesce(max(version), 0) FROM schema_version", {}).Rows.at(0).at(0)).value_or(0));
    }
    // schema_version is the only place.
    void SetVersion(int) override {}
    long long TableCount() override
    {
        return SqlInteger(Query("SELECT count(*) FROM information_schema.tables WHERE table_schema = current_schema()", {})
                              .Rows.at(0)
                              .at(0))
            .value_or(0);
    }
    std::string SchemaTables() const override
    {
        // The same tables in the server's types: check_no numbered by the
        // server, whole numbers of 64 bits, reals as doubles so that every
        // value reads back exactly, and texts compared byte by byte (the
        // "C" collation), so that they sort as in SQLite whatever the
        // database's locale, and the times' indexes serve ranges.
        std::string sql = std::regex_replace(::SchemaTables, std::regex(R"(check_no INTEGER PRIMARY KEY)"),
                                             "check_no bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY");
        sql = std::regex_replace(sql, std::regex(R"(\bINTEGER\b)"), "bigint");
        sql = std::regex_replace(sql, std::regex(R"(\bREAL\b)"), "double precision");
        return std::regex_replace(sql, std::regex(R"(\bTEXT\b)"), "text COLLATE \"C\"");
    }
    void ShareForWriting() override {}

private:
    std::chrono::milliseconds StatementTimeout() const { return 2 * options_.Timeout; }

    void Check(const PGresult *Result) const
    {
        const ExecStatusType status = Result ? PQresultStatus(Result) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
        const char *state = Result ? PQresultErrorField(Result, PG_DIAG_SQLSTATE) : nullptr;
        const char *primary = Result ? PQresultErrorField(Result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        const std::string code = state ? state : "";
        const std::string message = primary ? primary : FirstLine(PQerrorMessage(connection_));
        const auto seconds = [this] {
            const double s = static_cast<double>(options_.Timeout.count()) / 1000.0;
            return DoubleText(s);
        };
        if (PQstatus(connection_) == CONNECTION_BAD || code.starts_with("08") || code.starts_with("57P"))
            throw ESqlError(TSqlFault::Other, name_, "the connection to the server was lost (" + message + ")", message);
        if (code == "42P01" || code == "42703")
            throw ESqlError(TSqlFault::Schema, name_, "not a results store (" + message + ")", message);
        if (code == "42501")
            throw ESqlError(TSqlFault::Other, name_,
                            "user " + std::string(PQuser(connection_)) + " is not allowed to (" + message + ")", message);
        if (code == "55P03")
            throw ESqlError(TSqlFault::Other, name_, "the store is locked by another session (waited " + seconds() + " s)",
                            message);
        if (code == "57014")
            throw ESqlError(TSqlFault::Other, name_,
                            "the server did not finish in time (waited " +
                                DoubleText(static_cast<double>(StatementTimeout().count()) / 1000.0) + " s)",
                            message);
        if (code == "53100") throw ESqlError(TSqlFault::Other, name_, "the server's disk is full", message);
        if (code == "25006")
            throw ESqlError(TSqlFault::Other, name_, "cannot be written (the server is read-only)", message);
        throw ESqlError(TSqlFault::Other, name_, "the server refused it (" + message + ")", message);
    }

    std::string name_;
    TSqlOptions options_;
    std::unique_ptr<PGconn, void (*)(PGconn *)> owned_{nullptr, PQfinish};
    PGconn *connection_ = nullptr;
};

} // namespace

TTargetReading ReadTarget(const std::string &Target)
{
    if (!IsServerTarget(Target)) return TTargetReading::Plain;
    char *error = nullptr;
    PQconninfoOption *parsed = PQconninfoParse(Target.c_str(), &error);
    // libpq's own reason quotes the whole target, and with it a password.
    PQfreemem(error);
    if (!parsed) return TTargetReading::Unreadable;
    bool secret = false;
    for (const PQconninfoOption *option = parsed; option->keyword; ++option) {
        const std::string_view keyword(option->keyword);
        secret = secret || ((keyword == "password" || keyword == "sslpassword") && option->val && *option->val);
    }
    PQconninfoFree(parsed);
    return secret ? TTargetReading::Secret : TTargetReading::Plain;
}

std::optional<std::string> TargetRefused(const std::string &Target)
{
    switch (ReadTarget(Target)) {
    case TTargetReading::Plain: return std::nullopt;
    case TTargetReading::Secret:
        return "a password in the target is refused (it would show in process lists and reports): "
               "put it in a password file, PGPASSFILE or ~/.pgpass";
    case TTargetReading::Unreadable: break;
    }
    return "not a connection string libpq reads (see the PostgreSQL manual's connection URIs)";
}

std::unique_ptr<TSqlConnection> OpenPostgresConnection(const std::string &Target, const TSqlOptions &Options)
{
    return std::make_unique<TPostgresConnection>(Target, Options);
}
