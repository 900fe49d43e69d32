// The results store on a PostgreSQL server of the test's own
// (tests/support/PostgresServer.h): every failure one line that names the
// target without a password and leaves nothing of the check behind; push
// and import adding each check once; the history the same as the file's
// for the same checks; several programs storing at once.
#include "results/History.h"
#include "results/Schema.h"
#include "results/Store.h"
#include "tests/results/MadeReport.h"
#include "tests/support/GeneratedStore.h"
#include "tests/support/ParamNames.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

extern char **environ;

namespace {

namespace fs = std::filesystem;

TPostgresServer &Server()
{
    return TPostgresServer::Shared();
}

std::int64_t Count(const std::string &Database, const std::string &Sql)
{
    return std::stoll(Server().Psql(Sql, Database));
}

// A socket of 127.0.0.1 that takes connections and never answers.
class TSilentServer {
public:
    TSilentServer()
    {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(socket_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(socket_, 4) != 0 ||
            getsockname(socket_, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            throw std::runtime_error("no silent socket");
        port_ = ntohs(address.sin_port);
    }
    ~TSilentServer() { close(socket_); }
    int Port() const { return port_; }

private:
    int socket_ = -1, port_ = 0;
};

// A port nothing listens on: a server that is down.
int ClosedPort()
{
    const TSilentServer taken;
    return taken.Port();
}

// A failure: how it is brought about, and the line it gives.
struct TServerFailure {
    const char *Name;
    // Makes the target to store into (Database is new and empty); returns
    // what must live while the check is stored.
    std::function<std::shared_ptr<void>(const std::string &Database, std::string &Target)> Prepare;
    // Between opening the store and storing the check (empty: nothing).
    std::function<std::shared_ptr<void>(const std::string &Database)> Between;
    // The line after "TARGET: " starts and ends with these.
    std::string Starts, Ends;
    // Whether the target's tables are there to look for the check in.
    bool Tables;
};

void PrintTo(const TServerFailure &Failure, std::ostream *Out)
{
    *Out << Failure.Name;
}

class ServerFailure : public ::testing::TestWithParam<TServerFailure> {};

const std::string Id = TMadeCheck().Run.Identity.Id;
const std::string NotStored = "; check " + Id + " was not stored";

std::shared_ptr<void> Nothing()
{
    return std::make_shared<int>();
}

// The store made, as a bench would have made it before.
void MakeStore(const std::string &Database)
{
    TResultsStore made(Server().Uri(Database));
}

// A trigger on channels, run by the administrator: the check's row is in,
// its channels not yet, when Body runs.
void TriggerOnChannels(const std::string &Database, const std::string &Body)
{
    Server().Psql("CREATE FUNCTION zav_midway() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER AS $$ BEGIN " + Body +
                      "; RETURN NULL; END $$; CREATE TRIGGER midway BEFORE INSERT ON channels FOR EACH STATEMENT "
                      "EXECUTE FUNCTION zav_midway()",
                  Database);
}

TEST_P(ServerFailure, IsOneLineWithoutThePasswordAndStoresNoPartOfTheCheck)
{
    const std::string database = Server().NewDatabase(GetParam().Name);
    std::string target = Server().Uri(database);
    auto holder = GetParam().Prepare(database, target);
    const TMadeCheck made;
    TStoreSettings settings;
    settings.BusyTimeout = std::chrono::milliseconds(200);
    try {
        TResultsStore store(target, settings);
        const auto between = GetParam().Between ? GetParam().Between(database) : nullptr;
        store.StoreReport(made.Json());
        FAIL() << "stored";
    } catch (const EResultsError &error) {
        const std::string what = error.what();
        const std::string name = TargetWithoutPassword(target) + ": ";
        EXPECT_EQ(what.rfind(name + GetParam().Starts, 0), 0u) << what;
        EXPECT_TRUE(what.ends_with(GetParam().Ends)) << what;
        EXPECT_EQ(what.find('\n'), std::string::npos) << what;
        EXPECT_EQ(what.find("secret"), std::string::npos) << what;
    }
    holder.reset();  // a lock let go, the server up again
    if (GetParam().Tables) {
        EXPECT_EQ(Count(database, "SELECT count(*) FROM checks WHERE check_id = '" + Id + "'"), 0);
        EXPECT_EQ(Count(database, "SELECT count(*) FROM channels"), 0);
        EXPECT_EQ(Count(database, "SELECT count(*) FROM broken_rules"), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Server, ServerFailure,
    ::testing::Values(
        TServerFailure{"gone mid-check",
                       [](const std::string &Database, std::string &) {
                           MakeStore(Database);
                           // The session ends between the check's row and its channels.
                           TriggerOnChannels(Database, "PERFORM pg_terminate_backend(pg_backend_pid()); PERFORM pg_sleep(5)");
                           return Nothing();
                       },
                       {}, "the connection to the server was lost (", NotStored, true},
        TServerFailure{"stopped between opening and storing",
                       [](const std::string &Database, std::string &) {
                           MakeStore(Database);
                           return Nothing();
                       },
                       [](const std::string &) {
                           Server().Stop();
                           return std::shared_ptr<void>(new int, [](void *p) {
                               Server().Start();
                               delete static_cast<int *>(p);
                           });
                       },
                       "the connection to the server was lost (", NotStored, true},
        TServerFailure{"down",
                       [](const std::string &, std::string &Target) {
                           Target = "postgresql://bench@127.0.0.1:" + std::to_string(ClosedPort()) + "/line";
                           return Nothing();
                       },
                       {}, "cannot connect to the server (Connection refused)", ")", false},
        TServerFailure{"bad password",
                       [](const std::string &, std::string &) -> std::shared_ptr<void> {
                           const fs::path wrong = Server().Folder() / "wrong-pgpass";
                           std::ofstream(wrong) << "127.0.0.1:" << Server().Port() << ":*:bench:not-the-secret\n";
                           fs::permissions(wrong, fs::perms::owner_read | fs::perms::owner_write);
                           setenv("PGPASSFILE", wrong.c_str(), 1);
                           return std::shared_ptr<void>(new int, [](void *p) {
                               setenv("PGPASSFILE", Server().PasswordFile().c_str(), 1);
                               delete static_cast<int *>(p);
                           });
                       },
                       {},
                       "the server refused the login (password authentication failed for user \"bench\"; the password is "
                       "read from PGPASSFILE or ~/.pgpass)",
                       ")", false},
        TServerFailure{"no such database",
                       [](const std::string &, std::string &Target) {
                           Target = Server().Uri("no_such_database");
                           return Nothing();
                       },
                       {}, "no such database on the server (database \"no_such_database\" does not exist)", ")", false},
        TServerFailure{"locked past the timeout",
                       [](const std::string &Database, std::string &) -> std::shared_ptr<void> {
                           MakeStore(Database);
                           auto look = std::make_shared<TServerLook>(Server().Uri(Database));
                           look->Execute("BEGIN; LOCK TABLE checks IN ACCESS EXCLUSIVE MODE");
                           return look;
                       },
                       {}, "the store is locked by another session (waited 0.2 s)", NotStored, true},
        TServerFailure{"a statement past the timeout",
                       [](const std::string &Database, std::string &) {
                           MakeStore(Database);
                           TriggerOnChannels(Database, "PERFORM pg_sleep(5)");
                           return Nothing();
                       },
                       {}, "the server did not finish in time (waited 0.4 s)", NotStored, true},
        TServerFailure{"no answer past the connect timeout",
                       [](const std::string &, std::string &Target) -> std::shared_ptr<void> {
                           auto silent = std::make_shared<TSilentServer>();
                           Target = "postgresql://bench@127.0.0.1:" + std::to_string(silent->Port()) + "/line?connect_timeout=2";
                           return silent;
                       },
                       {}, "the server did not answer in time (connect timeout expired)", ")", false},
        TServerFailure{"a password in the target",
                       [](const std::string &Database, std::string &Target) {
                           Target = "postgresql://bench:" + std::string(PostgresPassword) + "@127.0.0.1:" +
                                    std::to_string(Server().Port()) + "/" + Database;
                           return Nothing();
                       },
                       {}, "a password in the target is refused", "PGPASSFILE or ~/.pgpass", false},
        TServerFailure{"a password among the parameters",
                       [](const std::string &Database, std::string &Target) {
                           Target = Server().Uri(Database) + "?sslmode=disable&password=" + PostgresPassword;
                           return Nothing();
                       },
                       {}, "a password in the target is refused", "PGPASSFILE or ~/.pgpass", false},
        // Keys that libpq decodes before it reads them.
        TServerFailure{"a password key with an escape",
                       [](const std::string &Database, std::string &Target) {
                           Target = Server().Uri(Database) + "?pass%77ord=" + PostgresPassword;
                           return Nothing();
                       },
                       {}, "a password in the target is refused", "PGPASSFILE or ~/.pgpass", false},
        TServerFailure{"a password key all escapes",
                       [](const std::string &Database, std::string &Target) {
                           Target = Server().Uri(Database) + "?sslmode=disable&%70%61ssword=" + PostgresPassword;
                           return Nothing();
                       },
                       {}, "a password in the target is refused", "PGPASSFILE or ~/.pgpass", false},
        TServerFailure{"a key password",
                       [](const std::string &Database, std::string &Target) {
                           Target = Server().Uri(Database) + "?sslpassword=" + PostgresPassword;
                           return Nothing();
                       },
                       {}, "a password in the target is refused", "PGPASSFILE or ~/.pgpass", false},
        // libpq's own reason for a target it cannot read quotes the target.
        TServerFailure{"a target libpq cannot read",
                       [](const std::string &, std::string &Target) {
                           Target = "postgresql://bench:" + std::string(PostgresPassword) + "@[::1/line";
                           return Nothing();
                       },
                       {}, "not a connection string libpq reads", ")", false},
        TServerFailure{"a bad escape beside a password",
                       [](const std::string &Database, std::string &Target) {
                           Target = Server().Uri(Database) + "?password=" + PostgresPassword + "&%zz=1";
                           return Nothing();
                       },
                       {}, "not a connection string libpq reads", ")", false},
        TServerFailure{"made by a newer program",
                       [](const std::string &Database, std::string &) {
                           MakeStore(Database);
                           Server().Psql("UPDATE schema_version SET version = 2", Database);
                           return Nothing();
                       },
                       {}, "made by a newer program (results version 2; this program reads 1)", ")", true},
        TServerFailure{"a negative version",
                       [](const std::string &Database, std::string &) {
                           MakeStore(Database);
                           Server().Psql("UPDATE schema_version SET version = -1", Database);
                           return Nothing();
                       },
                       {}, "not a results store (results version -1)", ")", true},
        TServerFailure{"a user who may not create the tables",
                       [](const std::string &Database, std::string &Target) {
                           Target = Server().Uri(Database, "reader");
                           return Nothing();
                       },
                       {}, "user reader is not allowed to (permission denied for schema public)",
                       "; the store was not set up (its tables are made on first use by a user allowed to create them)",
                       false}),
    [](const ::testing::TestParamInfo<TServerFailure> &Info) { return CaseName(Info.param.Name); });

// What a program prints, and its exit status.
std::pair<std::string, int> Output(const std::string &Command, bool WithErrors = true)
{
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen((Command + (WithErrors ? " 2>&1" : " 2>/dev/null")).c_str(), "r"), pclose);
    std::string out;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, got);
    const int status = pclose(pipe.release());
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

std::string Quoted(const std::string &Text)
{
    return "'" + Text + "'";
}

// A store file of generated checks (serials and parts of every kind,
// checks at the days' edges), pushed to the server: every check once,
// whole, and the history the same from both.
class ServerPush : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        scratch_ = new TScratchDirectory("zav-server-push-");
        file_ = scratch_->Path() / "results.sqlite";
        CreateStore(file_, SchemaVersion);
        TStoreShape shape;
        shape.Checks = 300;
        shape.Serials = {"SN-0001", "SN-0002", "<b>SN&\"'4</b>", "Ger\xC3\xA4t-\xCE\xA9-5"};
        shape.Parts = {"ZA-128", std::nullopt, "zb-128", "<i>Teil</i> & \"\xC3\x9C\""};
        shape.FirstDay = "2026-03-01";
        shape.Days = 12;
        GenerateStore(file_, shape);
        database_ = new std::string(Server().NewDatabase("push"));
    }
    static void TearDownTestSuite()
    {
        delete scratch_;
        delete database_;
    }
    static std::string Push()
    {
        return Output(std::string(ZAV_RESULTS) + " push --to " + Quoted(Server().Uri(*database_)) + " --results " +
                      Quoted(file_.string()))
            .first;
    }

    static TScratchDirectory *scratch_;
    static fs::path file_;
    static std::string *database_;
};

TScratchDirectory *ServerPush::scratch_ = nullptr;
fs::path ServerPush::file_;
std::string *ServerPush::database_ = nullptr;

TEST_F(ServerPush, AddsEveryCheckOnceAndTheHistoryIsTheFilesForEveryFilter)
{
    EXPECT_EQ(Push(), "pushed 300, already there 0\n");
    EXPECT_EQ(Push(), "pushed 0, already there 300\n");
    EXPECT_EQ(Count(*database_, "SELECT count(*) FROM checks"), 300);
    EXPECT_EQ(Count(*database_, "SELECT count(DISTINCT check_id) FROM checks"), 300);
    EXPECT_EQ(Count(*database_, "SELECT count(*) FROM channels"), 300 * 128);
    {
        TResultsStore file(file_), server(Server().Uri(*database_));
        EXPECT_EQ(Count(*database_, "SELECT count(*) FROM broken_rules"),
                  static_cast<std::int64_t>([&] {
                      std::size_t rules = 0;
                      for (const auto number : file.CheckNumbers()) rules += file.Rows(number).BrokenRules.size();
                      return rules;
                  }()));
        // Listing answers the same from both, in the same order.
        const auto ids = [](TResultsStore &Store, const TCheckFilter &Filter) {
            std::string out;
            for (const TCheckLine &line : Store.Checks(Filter))
                out += line.CheckId + ' ' + line.StartedUtc + ' ' + line.Serial + ' ' + line.Part + ' ' + line.Verdict + '\n';
            return out;
        };
        for (const TCheckFilter &filter : {TCheckFilter{}, TCheckFilter{"SN-0002", "", "", ""},
                                           TCheckFilter{"", "", "2026-03-04", "2026-03-06"}}) {
            EXPECT_EQ(ids(file, filter), ids(server, filter));
            EXPECT_FALSE(ids(file, filter).empty());
        }
    }
    // Every figure of the history, and the drift of each serial.
    for (const THistoryFilter &filter :
         {THistoryFilter{}, THistoryFilter{"", "ZA-128", "", ""}, THistoryFilter{"", "", "2026-03-03", "2026-03-05"},
          THistoryFilter{"<b>SN&\"'4</b>", "", "", ""}, THistoryFilter{"Ger\xC3\xA4t-\xCE\xA9-5", "", "2026-03-02", ""}}) {
        const THistory fromFile = ReadHistory(file_, filter);
        const THistory fromServer = ReadHistory(Server().Uri(*database_), filter);
        ASSERT_GT(fromFile.Total.Checked, 0);
        EXPECT_EQ(HistoryCsv(fromServer), HistoryCsv(fromFile)) << filter.Serial << filter.Part << filter.Since;
        ASSERT_EQ(fromServer.SerialChecks.has_value(), fromFile.SerialChecks.has_value());
        if (fromFile.SerialChecks) {
            ASSERT_EQ(fromServer.SerialChecks->size(), fromFile.SerialChecks->size());
            for (std::size_t i = 0; i < fromFile.SerialChecks->size(); ++i) {
                EXPECT_EQ((*fromServer.SerialChecks)[i].Id, (*fromFile.SerialChecks)[i].Id);
                EXPECT_EQ((*fromServer.SerialChecks)[i].Mean, (*fromFile.SerialChecks)[i].Mean) << "exactly, to the bit";
                EXPECT_EQ((*fromServer.SerialChecks)[i].Std, (*fromFile.SerialChecks)[i].Std);
            }
        }
    }
    // zavresults history and list say the same from the server.
    const auto [list, status] = Output(std::string(ZAV_RESULTS) + " list --results " + Quoted(Server().Uri(*database_)) +
                                       " --serial SN-0001 --since 2026-03-02");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(list, Output(std::string(ZAV_RESULTS) + " list --results " + Quoted(file_.string()) +
                           " --serial SN-0001 --since 2026-03-02")
                        .first);
    const auto [history, historyStatus] =
        Output(std::string(ZAV_RESULTS) + " history --results " + Quoted(Server().Uri(*database_)) + " --report " +
               Quoted((scratch_->Path() / "server").string()));
    EXPECT_EQ(historyStatus, 0) << history;
    EXPECT_NE(history.find("300 checks"), std::string::npos) << history;
}

TEST(ServerImport, AddsEveryReportOnceAndNamesWhatIsNone)
{
    TScratchDirectory scratch("zav-server-import-");
    fs::create_directory(scratch.Path() / "reports");
    const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(1797330900));
    for (int i = 0; i < 4; ++i)
        std::ofstream(scratch.Path() / "reports" / ("check-" + std::to_string(i) + ".json"))
            << ReportWithId("id-" + std::to_string(i), "SN-" + std::to_string(i), start + std::chrono::hours(24 * i));
    std::ofstream(scratch.Path() / "reports" / "recording.json") << R"({"channels": 128, "rate": 20})";
    const std::string database = Server().NewDatabase("import");
    const std::string command = std::string(ZAV_RESULTS) + " import " + Quoted((scratch.Path() / "reports").string()) +
                                " --results " + Quoted(Server().Uri(database));
    EXPECT_EQ(Output(command, false).first, "imported 4, already stored 0, not reports 1\n");
    EXPECT_EQ(Output(command, false).first, "imported 0, already stored 4, not reports 1\n");
    EXPECT_EQ(Count(database, "SELECT count(*) FROM checks"), 4);
    EXPECT_EQ(Count(database, "SELECT count(*) FROM channels"), 4 * 128);
}

// Pushing takes a server's target only, and never a password on the line.
TEST(ServerPushArguments, RefuseWhatIsNoServerOrHoldsAPassword)
{
    TScratchDirectory scratch("zav-server-push-args-");
    const std::string file = (scratch.Path() / "results.sqlite").string();
    { TResultsStore made(file); }
    const auto [noServer, noServerStatus] = Output(std::string(ZAV_RESULTS) + " push --to other.sqlite --results " + file);
    EXPECT_EQ(noServerStatus, 2) << noServer;
    const auto [password, passwordStatus] = Output(std::string(ZAV_RESULTS) + " push --to postgresql://bench:hush@127.0.0.1:" +
                                                   std::to_string(Server().Port()) + "/x --results " + file);
    EXPECT_EQ(passwordStatus, 5);
    EXPECT_EQ(password, "zavresults: postgresql://bench@127.0.0.1:" + std::to_string(Server().Port()) +
                            "/x: a password in the target is refused (it would show in process lists and reports): put it "
                            "in a password file, PGPASSFILE or ~/.pgpass\npushed 0, already there 0\n");
    const auto [missing, missingStatus] =
        Output(std::string(ZAV_RESULTS) + " push --to " + Server().Uri("x") + " --results " + file + ".missing");
    EXPECT_EQ(missingStatus, 5) << missing;
}

// Several benches storing into one server at once: each writer stores its
// own checks and the ones every writer shares, each twice; every check is
// there once, whole.
TEST(ServerWriters, SeveralProgramsStoringAtOnceStoreEveryCheckOnce)
{
    const std::string database = Server().NewDatabase("writers");
    constexpr int writers = 6, count = 25;
    std::vector<pid_t> pids;
    for (int w = 0; w < writers; ++w) {
        const std::vector<std::string> arguments = {ZAV_STORE_WRITER, "store", Server().Uri(database),
                                                    "writer" + std::to_string(w), std::to_string(count)};
        std::vector<char *> argv;
        for (const std::string &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, ZAV_STORE_WRITER, nullptr, nullptr, argv.data(), environ), 0);
        pids.push_back(pid);
    }
    for (const pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed: " << status;
    }
    EXPECT_EQ(Count(database, "SELECT count(*) FROM checks"), (writers + 1) * count);
    EXPECT_EQ(Count(database, "SELECT count(DISTINCT check_id) FROM checks"), (writers + 1) * count);
    EXPECT_EQ(Count(database, "SELECT count(*) FROM channels"), (writers + 1) * count * 128);
    EXPECT_EQ(Count(database, "SELECT count(*) FROM (SELECT check_no FROM channels GROUP BY check_no HAVING count(*) <> 128) t"), 0);
}

// A service file names the line's server; the password comes from the
// password file.
TEST(ServerTarget, AServiceAndAPasswordFileAreEnough)
{
    const std::string database = Server().NewDatabase("service");
    const fs::path services = Server().Folder() / "pg_service.conf";
    std::ofstream(services) << "[line]\nhost=127.0.0.1\nport=" << Server().Port() << "\nuser=bench\ndbname=" << database << "\n";
    setenv("PGSERVICEFILE", services.c_str(), 1);
    const TMadeCheck made;
    EXPECT_EQ(TResultsStore(std::string("postgresql:///?service=line")).StoreReport(made.Json()), TStored::Added);
    EXPECT_EQ(TResultsStore(std::string("postgres:///" + database + "?service=line")).StoreReport(made.Json()),
              TStored::AlreadyThere);
    unsetenv("PGSERVICEFILE");
    EXPECT_EQ(Count(database, "SELECT count(*) FROM checks"), 1);
    EXPECT_EQ(TargetWithoutPassword("postgresql://u:p%40ss@h:5/db?password=x&sslmode=require"),
              "postgresql://u@h:5/db?sslmode=require");
    EXPECT_EQ(TargetWithoutPassword("postgres://h/db?password=x"), "postgres://h/db");
    EXPECT_EQ(TargetWithoutPassword("postgresql://u@h/db"), "postgresql://u@h/db");
}

// A target as it may be printed: every spelling of a password that libpq
// reads is cut, and one that libpq cannot read is not shown.
TEST(TargetText, ShowsNoPasswordInAnySpelling)
{
    const struct {
        const char *Target, *Shown;
    } cases[] = {
        {"postgresql://u@h:5/db?pass%77ord=hush&sslmode=require", "postgresql://u@h:5/db?sslmode=require"},
        {"postgresql://u@h/db?%70%41ssword=hush", "postgresql://(a target not shown)"},
        {"postgresql://u@h/db?%70assword=hush", "postgresql://u@h/db"},
        {"postgresql://u@h/db?sslpassword=hush", "postgresql://u@h/db"},
        {"postgresql://u:hush@[::1/db", "postgresql://(a target not shown)"},
        {"postgresql://u:hu%zzsh@h/db", "postgresql://(a target not shown)"},
        {"postgresql://u@h/db?password=hush&%zz=1", "postgresql://(a target not shown)"},
        {"postgres://u@h/db?application_name=a%26b", "postgres://u@h/db?application_name=a%26b"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TargetWithoutPassword(c.Target), c.Shown) << c.Target;
        const auto refused = TargetRefused(c.Target);
        if (refused) EXPECT_EQ(refused->find("hush"), std::string::npos) << c.Target;
    }
    EXPECT_FALSE(TargetRefused("results.sqlite"));
    EXPECT_FALSE(TargetRefused("postgresql://u@h/db?sslmode=require"));
}

} // namespace
