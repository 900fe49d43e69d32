// A PostgreSQL server of the tests' own: a temporary cluster in a scratch
// folder, on a free port of 127.0.0.1, with password logins over TCP
// (scram) and its administrator trusted on its socket. Run as root, the
// cluster runs as the postgres user (initdb refuses root). A watchdog
// process stops it and removes its folder when this process ends, however
// it ends, so that no server is left behind; no other server is touched.
//
// Users: zavadmin (superuser, socket only), bench (password
// PostgresPassword, owns the test databases), reader (a password too, may
// create nothing).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

inline constexpr const char *PostgresPassword = "bench-secret";

class TPostgresServer {
public:
    // The one server of this test program, started on first use. Sets
    // PGPASSFILE to its password file and clears the PG* variables that
    // would point libpq elsewhere. Throws std::runtime_error when it
    // cannot be started (the line says why).
    static TPostgresServer &Shared();

    int Port() const { return port_; }
    // postgresql://USER@127.0.0.1:PORT/DATABASE
    std::string Uri(const std::string &Database, const std::string &User = "bench") const;
    const std::filesystem::path &Folder() const { return folder_; }
    const std::filesystem::path &PasswordFile() const { return passwords_; }

    // A new empty database owned by bench, named after Hint.
    std::string NewDatabase(const std::string &Hint);
    // Runs Sql as the administrator in Database; psql's unaligned output.
    // Throws std::runtime_error when psql fails.
    std::string Psql(const std::string &Sql, const std::string &Database = "postgres") const;

    // Stops and starts the server again (same port, same data).
    void Stop();
    void Start();

    ~TPostgresServer();
    TPostgresServer(const TPostgresServer &) = delete;
    TPostgresServer &operator=(const TPostgresServer &) = delete;

private:
    TPostgresServer();
    std::string AsOwner(const std::string &Command) const;
    bool TryStart();

    std::filesystem::path bin_, folder_, data_, socket_, passwords_;
    int port_ = 0;
    int watchdog_ = -1;      // the write end of the watchdog's pipe
    int watchdogPid_ = -1;
    bool root_ = false;
    int databases_ = 0;
};

// The tests' own look at a server's database: plain libpq, none of the
// store's code. Values as SQLite's: NULL, an integer, a real or text.
class TServerLook {
public:
    using TValue = std::variant<std::monostate, std::int64_t, double, std::string>;
    explicit TServerLook(const std::string &Uri);
    ~TServerLook();
    TServerLook(const TServerLook &) = delete;
    TServerLook &operator=(const TServerLook &) = delete;

    std::vector<std::vector<TValue>> Rows(const std::string &Sql) const;
    void Execute(const std::string &Sql) const;

private:
    void *connection_ = nullptr;
};
