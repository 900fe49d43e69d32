/*
 * Runs a throwaway PostgreSQL cluster for a test program and reads its databases back. The
 * constructor does the whole setup in a fixed order: scratch folder, watchdog, initdb, start,
 * roles, password file, environment. The watchdog comes before initdb, so that a setup failing
 * later still has its folder removed when the process ends. The server is managed through its own
 * command-line programs, run by a shell whose exit status decides success. TServerLook goes
 * through libpq instead and turns each field into a value by its column's type.
 */
#include "tests/support/PostgresServer.h"

#include <libpq-fe.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <pwd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

extern char **environ;

namespace fs = std::filesystem;

namespace {

std::string Quoted(const std::string &Text)
{
    std::string out = "'";
    for (const char c : Text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A port of 127.0.0.1 that nothing listens on now.
int FreePort()
{
    // The address leaves the port at 0, so bind lets the kernel choose one and getsockname reads
    // it back. The socket is closed before returning, so the port is free but not reserved.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
        if (s >= 0) close(s);
        throw std::runtime_error("test server: no free port on 127.0.0.1");
    }
    close(s);
    return ntohs(address.sin_port);
}

// The newest server's programs Debian installs (pg_config names the
// client's, which may be of another version).
fs::path ServerPrograms()
{
    fs::path best;
    std::error_code error;
    // With the error code passed in, a folder that does not exist gives an empty loop, and the
    // exception below reports it.
    for (const auto &entry : fs::directory_iterator("/usr/lib/postgresql", error)) {
        const fs::path bin = entry.path() / "bin";
        // best is a bin folder, so its parent's name is the version. Versions are compared as
        // numbers: as text, 9 would beat 15.
        if (fs::exists(bin / "initdb") && fs::exists(bin / "postgres") &&
            (best.empty() || std::stoi(entry.path().filename().string()) > std::stoi(best.parent_path().filename().string())))
            best = bin;
    }
    if (best.empty())
        throw std::runtime_error("test server: no PostgreSQL server installed (/usr/lib/postgresql/*/bin/initdb; "
                                 "scripts/setup.sh installs postgresql)");
    return best;
}

// The command's exit status, or 128 when the shell ended by a signal or could not be started, so
// that a failure to run never looks like 0.
int Run(const std::string &Command)
{
    const int status = std::system(Command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// The last line of the log that is not empty, for an exception's text. A log that cannot be read
// gives an empty string.
std::string Tail(const fs::path &Log)
{
    std::ifstream in(Log);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    return last;
}

// Chooses by the column's type OID: the first three become integers, 16 becomes 1 for "t" and 0
// otherwise, the next three become doubles, and the rest stays text.
TServerLook::TValue ValueOf(const char *Text, Oid Type)
{
    const std::string text(Text);
    if (Type == 20 || Type == 21 || Type == 23) return std::int64_t{std::stoll(text)};
    if (Type == 16) return std::int64_t{text == "t"};
    if (Type == 700 || Type == 701 || Type == 1700) {
        if (text == "Infinity") return INFINITY;
        if (text == "-Infinity") return -INFINITY;
        double value = 0;
        // from_chars takes a point as the decimal separator whatever locale the process has set.
        std::from_chars(text.data(), text.data() + text.size(), value);
        return value;
    }
    return text;
}

} // namespace

TPostgresServer &TPostgresServer::Shared()
{
    // Built by the first call and destroyed at normal exit. If the constructor throws, the next
    // call tries again from the start.
    static TPostgresServer server;
    return server;
}

TPostgresServer::TPostgresServer()
{
    bin_ = ServerPrograms();
    root_ = geteuid() == 0;
    // mkdtemp writes the name it picked over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/zav-postgres-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("test server: cannot make a scratch folder");
    folder_ = pattern;
    data_ = folder_ / "data";
    socket_ = folder_ / "socket";
    passwords_ = folder_ / "pgpass";
    fs::create_directory(socket_);
    if (root_) {
        // initdb refuses root: the cluster is the postgres user's.
        const passwd *owner = getpwnam("postgres");
        if (!owner) throw std::runtime_error("test server: run as root, and there is no postgres user to run the cluster");
        // data_ does not exist yet: initdb creates it as the postgres user, who must therefore own
        // the folder around it.
        if (chown(folder_.c_str(), owner->pw_uid, owner->pw_gid) != 0 ||
            chown(socket_.c_str(), owner->pw_uid, owner->pw_gid) != 0)
            throw std::runtime_error("test server: cannot give the scratch folder to postgres");
    }

    // The watchdog: stops this server and removes its folder once this
    // process has gone (its pipe's end closes), in a session of its own so
    // that a test run's timeout killing the group does not take it along.
    int pipe[2];
    // Close-on-exec keeps the pipe out of the programs started later. If the server or a test's
    // command inherited the write end, the watchdog would not see it close when this process ends.
    if (pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error("test server: no pipe");
    const std::string stop = AsOwner(Quoted((bin_ / "pg_ctl").string()) + " -D " + Quoted(data_.string()) +
                                     " -m fast -w -t 30 stop >/dev/null 2>&1");
    // cat blocks until the pipe's write end closes. The semicolons let the removal go ahead even
    // when there is no server to stop, for instance after a failed initdb.
    const std::string script = "cat >/dev/null; " + stop + "; rm -rf " + Quoted(folder_.string());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy on descriptor 0 does not carry close-on-exec, so the read end survives as the
    // shell's standard input, which cat reads.
    posix_spawn_file_actions_adddup2(&actions, pipe[0], 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    const char *argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, "/bin/sh", &actions, &attributes, const_cast<char **>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pipe[0]);
    if (spawned != 0) {
        close(pipe[1]);
        throw std::runtime_error("test server: cannot start its watchdog");
    }
    watchdog_ = pipe[1];
    watchdogPid_ = pid;

    // A locale whose collation is not C's where there is one, so that
    // what sorts text by bytes is seen to.
    const std::string locale = Run("locale -a 2>/dev/null | grep -qix 'de_DE.utf8'") == 0 ? "de_DE.UTF-8" : "C.UTF-8";
    // Starts from / because the postgres user may have no access to the current directory.
    if (Run("cd / && " + AsOwner(Quoted((bin_ / "initdb").string()) + " -D " + Quoted(data_.string()) +
                                 " -U zavadmin --auth-local=trust --auth-host=scram-sha-256 -E UTF8 --locale=" + locale + " --lc-messages=C" +
                                 " --no-sync >" + Quoted((folder_ / "initdb.log").string()) + " 2>&1")) != 0)
        throw std::runtime_error("test server: initdb failed: " + Tail(folder_ / "initdb.log"));
    bool started = false;
    // Another process can take the port between FreePort and the server's start, so each attempt
    // asks for a new one.
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        port_ = FreePort();
        started = TryStart();
    }
    if (!started) throw std::runtime_error("test server: did not start: " + Tail(folder_ / "server.log"));
    // Needs the running server: Psql connects through its socket as zavadmin, the one role there
    // is so far.
    Psql("CREATE ROLE bench LOGIN PASSWORD '" + std::string(PostgresPassword) +
         "'; CREATE ROLE reader LOGIN PASSWORD 'reader-secret'");
    {
        // Each line reads host:port:database:user:password, with * for any database, so databases
        // made later need no entry.
        std::ofstream out(passwords_);
        out << "127.0.0.1:" << port_ << ":*:bench:" << PostgresPassword << "\n127.0.0.1:" << port_
            << ":*:reader:reader-secret\n";
    }
    // libpq ignores a password file that the group or others can read.
    fs::permissions(passwords_, fs::perms::owner_read | fs::perms::owner_write);
    // libpq fills in from these whatever a connection string leaves out. PGHOSTADDR, for one,
    // would redirect a URI that names only a host.
    for (const char *name : {"PGHOST", "PGHOSTADDR", "PGPORT", "PGUSER", "PGDATABASE", "PGPASSWORD", "PGSERVICE",
                             "PGSERVICEFILE", "PGCONNECT_TIMEOUT", "PGOPTIONS"})
        unsetenv(name);
    setenv("PGPASSFILE", passwords_.c_str(), 1);
}

TPostgresServer::~TPostgresServer()
{
    // The watchdog stops the server and removes the folder.
    if (watchdog_ >= 0) close(watchdog_);
    // The closed pipe sets the watchdog's script going. Waiting for it means the server is stopped
    // and the folder gone before this process exits.
    if (watchdogPid_ > 0) {
        int status = 0;
        waitpid(watchdogPid_, &status, 0);
    }
}

// Prefixes a single command. Redirections after it are still opened by the calling shell, so as
// root the initdb log is written by root.
std::string TPostgresServer::AsOwner(const std::string &Command) const
{
    return root_ ? "runuser -u postgres -- " + Command : Command;
}

bool TPostgresServer::TryStart()
{
    // The tests need no durability; a benchmark (ZAV_POSTGRES_DURABLE=1)
    // measures a server as a line runs one.
    const char *durable = std::getenv("ZAV_POSTGRES_DURABLE");
    // pg_ctl takes the server's options as one argument after -o, so the whole string is quoted
    // once below. With -w it waits up to 30 seconds, and true means that the server is ready for
    // connections.
    const std::string options = "-p " + std::to_string(port_) + " -k " + socket_.string() +
                                " -c listen_addresses=127.0.0.1 -c max_connections=100" +
                                (durable && std::string(durable) == "1" ? "" : " -c fsync=off");
    return Run("cd / && " + AsOwner(Quoted((bin_ / "pg_ctl").string()) + " -D " + Quoted(data_.string()) + " -l " +
                                    Quoted((folder_ / "server.log").string()) + " -w -t 30 -o " + Quoted(options) +
                                    " start >/dev/null 2>&1")) == 0;
}

// The fast mode ends open sessions instead of waiting for them, so a TServerLook still connected
// loses its connection.
void TPostgresServer::Stop()
{
    if (Run("cd / && " + AsOwner(Quoted((bin_ / "pg_ctl").string()) + " -D " + Quoted(data_.string()) +
                                 " -m fast -w -t 30 stop >/dev/null 2>&1")) != 0)
        throw std::runtime_error("test server: did not stop");
}

void TPostgresServer::Start()
{
    // port_ stays as it was, so URIs already handed out and the password file remain valid.
    if (!TryStart()) throw std::runtime_error("test server: did not start again: " + Tail(folder_ / "server.log"));
}

std::string TPostgresServer::Uri(const std::string &Database, const std::string &User) const
{
    return "postgresql://" + User + "@127.0.0.1:" + std::to_string(port_) + "/" + Database;
}

std::string TPostgresServer::NewDatabase(const std::string &Hint)
{
    // Appended, not chained: GCC 12's -Wrestrict on the chained one.
    std::string name = "t";
    // The counter keeps names apart when hints repeat, and the cap of 60 stays within PostgreSQL's
    // 63 bytes for a name. As the third database, "Two-Stores" becomes t3_two_stores.
    name += std::to_string(++databases_);
    name += '_';
    for (const char c : Hint)
        if (name.size() < 60) name += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_';
    Psql("CREATE DATABASE " + name + " OWNER bench");
    return name;
}

std::string TPostgresServer::Psql(const std::string &Sql, const std::string &Database) const
{
    // Passing the SQL in a file spares it the shell's quoting. The process id keeps a forked child
    // from overwriting its parent's file.
    const fs::path file = folder_ / ("query-" + std::to_string(getpid()) + ".sql");
    std::ofstream(file) << Sql << '\n';
    // ON_ERROR_STOP makes psql exit with an error at the first statement that fails. Its messages
    // join the output, so the exception below can show them.
    const std::string command = Quoted((bin_ / "psql").string()) + " -X -q -At -v ON_ERROR_STOP=1 -h " +
                                Quoted(socket_.string()) + " -p " + std::to_string(port_) + " -U zavadmin -d " +
                                Quoted(Database) + " -f " + Quoted(file.string()) + " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) throw std::runtime_error("test server: cannot run psql");
    std::string out;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, got);
    // The guard closes the pipe if reading throws. Here it gives the pipe up, so that pclose runs
    // once and its status can be checked.
    const int status = pclose(pipe.release());
    fs::remove(file);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("psql: " + out);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TServerLook::TServerLook(const std::string &Uri)
{
    PGconn *connection = PQconnectdb(Uri.c_str());
    connection_ = connection;
    if (PQstatus(connection) != CONNECTION_OK) {
        // The message belongs to the connection, so it is copied before PQfinish. The destructor
        // does not run when a constructor throws, so the connection is closed here.
        const std::string why = PQerrorMessage(connection);
        PQfinish(connection);
        connection_ = nullptr;
        throw std::runtime_error("cannot connect to " + Uri + ": " + why);
    }
    // Drops the server's notices, which libpq would otherwise print to stderr.
    PQsetNoticeProcessor(connection, [](void *, const char *) {}, nullptr);
}

TServerLook::~TServerLook()
{
    PQfinish(static_cast<PGconn *>(connection_));
}

std::vector<std::vector<TServerLook::TValue>> TServerLook::Rows(const std::string &Sql) const
{
    const std::unique_ptr<PGresult, void (*)(PGresult *)> result(PQexec(static_cast<PGconn *>(connection_), Sql.c_str()),
                                                                 PQclear);
    // Statements that return no rows are accepted too and give an empty result, which lets Execute
    // use this method.
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK && PQresultStatus(result.get()) != PGRES_COMMAND_OK)
        throw std::runtime_error(Sql + ": " + PQresultErrorMessage(result.get()));
    std::vector<std::vector<TValue>> rows;
    for (int r = 0; r < PQntuples(result.get()); ++r) {
        // NULL has to be asked for separately, since PQgetvalue returns an empty string for it,
        // just as for empty text.
        std::vector<TValue> &row = rows.emplace_back();
        for (int c = 0; c < PQnfields(result.get()); ++c)
            row.push_back(PQgetisnull(result.get(), r, c) ? TValue(std::monostate{})
                                                          : ValueOf(PQgetvalue(result.get(), r, c), PQftype(result.get(), c)));
    }
    return rows;
}

void TServerLook::Execute(const std::string &Sql) const
{
    // Throws as Rows does when the statement fails; any rows are discarded.
    Rows(Sql);
}
