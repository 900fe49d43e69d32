// The results store, in an SQLite file and on a PostgreSQL server of the
// test's own (tests/support/PostgresServer.h): a check stored from its
// report whole (read back by a connection of the test's own, not through
// the store), once, by two programs at once, and every failure of a file
// one line that leaves nothing of the check behind (the server's failures:
// ServerStoreTest.cpp).
#include "check/Statistics.h"
#include "files/RecordSink.h"
#include "results/History.h"
#include "results/ReportRecord.h"
#include "results/Schema.h"
#include "results/Store.h"
#include "tests/results/MadeReport.h"
#include "tests/support/ParamNames.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sqlite3.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

// POSIX leaves this declaration to the program. It is handed to posix_spawn below, so the writer
// programs run with this test's own environment.
extern char **environ;

namespace {

namespace fs = std::filesystem;

// The test's own look at a store: plain SQLite or plain libpq, none of the
// store's code.
class TLookAt {
public:
    using TValue = std::variant<std::monostate, std::int64_t, double, std::string>;
    // Look() hands out looks as pointers to this base, so a virtual destructor is what lets the
    // derived look close its connection.
    virtual ~TLookAt() = default;
    virtual std::vector<std::vector<TValue>> Rows(const std::string &Sql) const = 0;
    virtual void Execute(const std::string &Sql) const = 0;
    // The columns of Table, in order.
    virtual std::vector<std::string> Columns(const std::string &Table) const = 0;
    // Needs a query whose first row starts with an integer. No row at all throws from at(), and a
    // NULL, real or text throws from std::get, so a wrong query fails the test instead of counting
    // as 0.
    std::int64_t Count(const std::string &Sql) const { return std::get<std::int64_t>(Rows(Sql).at(0).at(0)); }
};

class TLook : public TLookAt {
public:
    // Opens without SQLITE_OPEN_CREATE: a missing file is an exception here, not a new empty
    // database that would make later counts misleading. The store must therefore have been made
    // before a look is taken.
    explicit TLook(const fs::path &File)
    {
        if (sqlite3_open_v2(File.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + File.string());
        // Waits up to ten seconds for another connection's lock before a statement gives up as
        // busy.
        sqlite3_busy_timeout(db_, 10000);
    }
    // Closing also rolls back a transaction left open. The locked case below relies on this to let
    // go of its lock when its look is destroyed.
    ~TLook() override { sqlite3_close_v2(db_); }
    sqlite3 *Db() const { return db_; }

    // The rows of Sql, each value NULL, an integer, a real or text.
    std::vector<std::vector<TValue>> Rows(const std::string &Sql) const override
    {
        sqlite3_stmt *statement = nullptr;
        // Only the first statement of Sql is prepared and run; texts with several statements go
        // through Execute.
        if (sqlite3_prepare_v2(db_, Sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
        std::vector<std::vector<TValue>> rows;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::vector<TValue> row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                // The type asked for is that of the stored value, not the column's declared one,
                // so a text kept in a numeric column shows up as text.
                switch (sqlite3_column_type(statement, i)) {
                case SQLITE_INTEGER: row.emplace_back(sqlite3_column_int64(statement, i)); break;
                case SQLITE_FLOAT: row.emplace_back(sqlite3_column_double(statement, i)); break;
                case SQLITE_TEXT:
                    // The length comes from SQLite's byte count rather than from a terminating
                    // zero, so a text with a zero byte inside is kept whole.
                    row.emplace_back(std::string(reinterpret_cast<const char *>(sqlite3_column_text(statement, i)),
                                                 static_cast<std::size_t>(sqlite3_column_bytes(statement, i))));
                    break;
                // NULL lands here, and so would a blob: both read as monostate.
                default: row.emplace_back(std::monostate{});
                }
            }
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(statement);
        return rows;
    }
    void Execute(const std::string &Sql) const override
    {
        if (sqlite3_exec(db_, Sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
    }
    std::vector<std::string> Columns(const std::string &Table) const override
    {
        std::vector<std::string> columns;
        for (const auto &row : Rows("SELECT name FROM pragma_table_info('" + Table + "') ORDER BY cid"))
            columns.push_back(std::get<std::string>(row[0]));
        return columns;
    }

private:
    sqlite3 *db_ = nullptr;
};

// Fits the server's look to the same interface, so that one test body can question either
// database. Only the column listing differs, since PostgreSQL keeps it in information_schema.
class TServerLookAt : public TLookAt {
public:
    explicit TServerLookAt(const std::string &Uri) : look_(Uri) {}
    std::vector<std::vector<TValue>> Rows(const std::string &Sql) const override { return look_.Rows(Sql); }
    void Execute(const std::string &Sql) const override { look_.Execute(Sql); }
    std::vector<std::string> Columns(const std::string &Table) const override
    {
        std::vector<std::string> columns;
        // Limiting the query to current_schema() keeps columns of a table with the same name in
        // another schema out of the list.
        for (const auto &row : Rows("SELECT column_name FROM information_schema.columns WHERE table_schema = "
                                    "current_schema() AND table_name = '" + Table + "' ORDER BY ordinal_position"))
            columns.push_back(std::get<std::string>(row[0]));
        return columns;
    }

private:
    TServerLook look_;
};

// An integer counts as a real, so a figure compares alike however the database typed it. NULL and
// text give nullopt, which is unequal to any number, so an unexpected NULL fails a comparison with
// a figure.
std::optional<double> Real(const TLookAt::TValue &Value)
{
    if (const auto *i = std::get_if<std::int64_t>(&Value)) return static_cast<double>(*i);
    if (const auto *d = std::get_if<double>(&Value)) return *d;
    return std::nullopt;
}

// Gives a marker instead of throwing, so a NULL or a number where text was expected shows in the
// failure message and the remaining expectations still run.
std::string TextOf(const TLookAt::TValue &Value)
{
    return std::holds_alternative<std::string>(Value) ? std::get<std::string>(Value) : "<not text>";
}

// Where the store is: a file in a scratch folder, or a new database on the
// test's server (file then holds its target).
enum class TStoreKind { File, Server };

// Each TEST_P of this fixture runs against both kinds of store. GetParam() can be used in the
// member initializers because GoogleTest sets the parameter before it constructs the fixture.
class Store : public ::testing::TestWithParam<TStoreKind> {
protected:
    bool Server() const { return GetParam() == TStoreKind::Server; }
    // Opens a new connection at each call, so what it sees is what the store has committed. For a
    // file, the store must have been opened before, as TLook does not create one.
    std::unique_ptr<TLookAt> Look() const
    {
        if (Server()) return std::make_unique<TServerLookAt>(file.string());
        return std::make_unique<TLook>(file);
    }

    // Must stay declared before file, whose initializer takes its path from here.
    TScratchDirectory scratch{"zav-store-"};
    // Only the chosen branch is evaluated, so the file tests never ask for the server. The
    // server's target is a URI carried in an fs::path; on POSIX a path keeps its text unchanged,
    // so file.string() gives the URI back.
    fs::path file = Server() ? fs::path(TPostgresServer::Shared().Uri(TPostgresServer::Shared().NewDatabase(
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name())))
                             : scratch.Path() / "results.sqlite";
    TMadeCheck made;
};

TEST_P(Store, ACheckReadsBackAsItsReportSaysWithInfinitiesTextsAndNulls)
{
    // The store is a temporary and is gone at the end of this statement, so everything below is
    // read from the database and not from anything the store still holds.
    ASSERT_EQ(TResultsStore(file).StoreReport(made.Json()), TStored::Added);
    const auto lookAt = Look();
    const TLookAt &look = *lookAt;
    // The order of this list is what the indices c[0] to c[21] below refer to; a column added in
    // the middle shifts all those after it.
    const auto checks = look.Rows("SELECT check_id, serial, part, operator, station, note, source, started_utc, "
                                  "stopped_utc, seconds, verdict, complete, ended_by, limits_file, library_path, "
                                  "library_size, library_sha256, threshold_sent, stream_verdict, blocks, short, "
                                  "channels_failed, check_no FROM checks");
    ASSERT_EQ(checks.size(), 1u);
    const auto &c = checks[0];
    const TCheckIdentity &identity = made.Run.Identity;
    EXPECT_EQ(TextOf(c[0]), identity.Id);
    EXPECT_EQ(TextOf(c[1]), identity.Serial);  // UTF-8 and "1e999" kept whole
    EXPECT_TRUE(std::holds_alternative<std::monostate>(c[2])) << "an empty part is NULL";
    EXPECT_EQ(TextOf(c[3]), identity.Operator);
    EXPECT_EQ(TextOf(c[4]), identity.Station);
    EXPECT_EQ(TextOf(c[5]), identity.Note);
    EXPECT_EQ(TextOf(c[6]), "live");
    EXPECT_EQ(TextOf(c[7]), "2026-12-15T10:35:00.000Z");
    EXPECT_EQ(TextOf(c[8]), "2026-12-15T10:35:10.000Z");
    // Ten seconds is the distance between the two times above, 10:35:00 and 10:35:10.
    EXPECT_EQ(Real(c[9]), 10.0);
    EXPECT_EQ(TextOf(c[10]), made.Verdict.Passed ? "pass" : "fail");
    EXPECT_EQ(c[11], TLookAt::TValue(std::int64_t{1}));
    EXPECT_EQ(TextOf(c[12]), "seconds elapsed");
    EXPECT_EQ(TextOf(c[13]), "Limits.csv");
    EXPECT_EQ(TextOf(c[14]), "/opt/lib/libZav.so");
    EXPECT_EQ(c[15], TLookAt::TValue(std::int64_t{12345}));
    EXPECT_EQ(TextOf(c[16]), std::string(64, 'a'));
    EXPECT_EQ(Real(c[17]), 0.018);
    EXPECT_EQ(TextOf(c[18]), VerdictName(made.Verdict.Stream));
    EXPECT_EQ(c[19], TLookAt::TValue(std::int64_t{20}));
    EXPECT_EQ(c[20], TLookAt::TValue(std::int64_t{1}));
    // Counted anew from the verdicts, each failing channel adding 1, so the stored channels_failed
    // is held against an independent sum.
    int failed = 0;
    for (const TChannelVerdict verdict : made.Verdict.Channels) failed += verdict == TChannelVerdict::Fail;
    EXPECT_EQ(c[21], TLookAt::TValue(std::int64_t{failed}));

    // Every channel's every statistic as the check took it.
    std::string columns = "channel, verdict";
    // The columns are asked for in the order of ChannelStatisticColumns(), while the loop below
    // walks Statistics and skips other kinds. The two must agree in order, or a figure would be
    // compared with its neighbour's column.
    for (const std::string &name : ChannelStatisticColumns()) columns += ", " + name;
    const auto channels = look.Rows("SELECT " + columns + " FROM channels ORDER BY channel");
    ASSERT_EQ(channels.size(), 128u);
    bool infinite = false;
    for (int channel = 0; channel < ChannelCount; ++channel) {
        const auto &row = channels[static_cast<std::size_t>(channel)];
        EXPECT_EQ(row[0], TLookAt::TValue(std::int64_t{channel}));
        EXPECT_EQ(TextOf(row[1]), VerdictName(made.Verdict.Channels[static_cast<std::size_t>(channel)]));
        // Starts after channel and verdict, which take places 0 and 1, and moves on once per
        // channel statistic only.
        std::size_t column = 2;
        for (const TStatisticRow &statistic : Statistics) {
            if (statistic.Kind != TStatisticKind::Channel) continue;
            const auto expected = made.Stats.Value(statistic.Statistic, channel);
            const auto stored = Real(row[column++]);
            // A statistic that has no value and one that is not a number are both stored as NULL,
            // which Real() turns into an empty optional.
            if (!expected || std::isnan(*expected)) {
                EXPECT_FALSE(stored) << statistic.Name << " of channel " << channel;
            } else {
                // An exact comparison without tolerance: a double must come back as the very same
                // double, and infinity equals infinity.
                EXPECT_EQ(stored, expected) << statistic.Name << " of channel " << channel;
                infinite = infinite || std::isinf(*expected);
            }
        }
    }
    // Guards the test itself: were the made check to lose its infinite figure, the loop above
    // would pass without having tried one.
    EXPECT_TRUE(infinite) << "the made check has a figure beyond a double";
    EXPECT_EQ(Real(look.Rows("SELECT pp FROM channels WHERE channel = 9")[0][0]), INFINITY);

    // Every broken rule, the stream's with no channel.
    std::size_t broken = made.Verdict.StreamBroken.size();
    for (const auto &rules : made.Verdict.Broken) broken += rules.size();
    EXPECT_EQ(look.Count("SELECT count(*) FROM broken_rules"), static_cast<std::int64_t>(broken));
    const auto stream = look.Rows("SELECT statistic, min, below_min FROM broken_rules WHERE channel IS NULL");
    ASSERT_EQ(stream.size(), 1u);
    EXPECT_EQ(TextOf(stream[0][0]), "rate");
    EXPECT_EQ(Real(stream[0][1]), 30.0);
    // The stream's rate broke its minimum of 30, so below_min is 1; an infinite pp can only be
    // above a maximum, so its row further down has 0.
    EXPECT_EQ(stream[0][2], TLookAt::TValue(std::int64_t{1}));
    const auto pp = look.Rows("SELECT measured, below_min FROM broken_rules WHERE channel = 9 AND statistic = 'pp'");
    ASSERT_EQ(pp.size(), 1u);
    EXPECT_EQ(Real(pp[0][0]), INFINITY);
    EXPECT_EQ(pp[0][1], TLookAt::TValue(std::int64_t{0}));
    // Channel 5 breaks two rules with no measured figure, and the missing figure must arrive as
    // NULL and not as 0.
    EXPECT_EQ(look.Count("SELECT count(*) FROM broken_rules WHERE channel = 5 AND measured IS NULL"), 2);
    // The server checks its foreign keys itself, always.
    if (!Server()) EXPECT_TRUE(look.Rows("PRAGMA foreign_key_check").empty());
}

// A new statistic is a column of channels too: the table's columns are the
// statistics' table, in order.
TEST_P(Store, ChannelsHaveAColumnForEveryChannelStatisticInOrder)
{
    // Opening the store is enough to make its tables; no check needs to be stored.
    TResultsStore store(file);
    // The three columns that are not statistics come first; after them the order must follow the
    // Statistics table exactly.
    std::vector<std::string> expected = {"check_no", "channel", "verdict"};
    for (const TStatisticRow &row : Statistics)
        if (row.Kind == TStatisticKind::Channel) expected.emplace_back(row.Name);
    EXPECT_EQ(Look()->Columns("channels"), expected);
    const std::vector<std::string> checks = Look()->Columns("checks");
    // Collects the stream statistics that checks lacks. Unlike the channels' columns, only their
    // presence is tested, not their order.
    std::vector<std::string> stream;
    for (const TStatistic statistic : StatisticsIn<TColumns::Stream>)
        if (std::find(checks.begin(), checks.end(), std::string(StatisticName(statistic))) == checks.end())
            stream.emplace_back(StatisticName(statistic));
    // GoogleTest evaluates the streamed message only when the expectation fails, so front() is not
    // called on an empty vector.
    EXPECT_TRUE(stream.empty()) << "stream statistics without a column in checks: " << stream.front();
}

TEST_P(Store, AStoreIsMadeOnceWithItsVersionInBothPlacesInWal)
{
    { TResultsStore first(file); }
    // The first store is closed by the end of its block, so this one opens what is already there.
    // It must not add a second version row, hence the count of exactly 1 below.
    TResultsStore second(file);
    const auto look = Look();
    EXPECT_EQ(look->Count("SELECT version FROM schema_version"), SchemaVersion);
    EXPECT_EQ(look->Count("SELECT count(*) FROM schema_version"), 1);
    if (Server()) {
        // The server's own types: numbered by it, reals as doubles, texts by bytes.
        EXPECT_EQ(look->Count("SELECT count(*) FROM information_schema.columns WHERE table_name = 'checks' AND "
                              "column_name = 'check_no' AND is_identity = 'YES' AND data_type = 'bigint'"),
                  1);
        // In PostgreSQL the type named real has four bytes and would round the doubles; every
        // figure needs double precision.
        EXPECT_EQ(look->Count("SELECT count(*) FROM information_schema.columns WHERE table_schema = current_schema() "
                              "AND data_type = 'real'"),
                  0);
        // IS DISTINCT FROM also counts a column whose collation is NULL, which a plain <> would
        // pass over.
        EXPECT_EQ(look->Count("SELECT count(*) FROM information_schema.columns WHERE table_schema = current_schema() "
                              "AND data_type = 'text' AND collation_name IS DISTINCT FROM 'C'"),
                  0);
        return;
    }
    TLook sqlite(file);
    EXPECT_EQ(sqlite.Count("PRAGMA user_version"), SchemaVersion);
    EXPECT_EQ(TextOf(sqlite.Rows("PRAGMA journal_mode")[0][0]), "wal");
}

TEST_P(Store, ACheckStoredAgainAddsNothing)
{
    TResultsStore store(file);
    EXPECT_EQ(store.StoreReport(made.Json()), TStored::Added);
    EXPECT_EQ(store.StoreReport(made.Json()), TStored::AlreadyThere);
    // Asks through a second store object, so the answer must come from the database and not from
    // what the first one remembers.
    EXPECT_EQ(TResultsStore(file).StoreReport(made.Json()), TStored::AlreadyThere);
    const auto look = Look();
    EXPECT_EQ(look->Count("SELECT count(*) FROM checks"), 1);
    EXPECT_EQ(look->Count("SELECT count(*) FROM channels"), 128);
}

// A report with a stored check's id but other contents (another serial or
// start, one channel's figure) is kept out with a line naming the check and
// what differs; the stored check stays, the same report again adds nothing,
// and the next check goes in.
TEST_P(Store, AKnownIdWithOtherContentsIsRefusedAndNamed)
{
    // 491000 hours after 1970 are 20458 days and 8 hours, that is 2026-01-05 at 08:00 UTC. A fixed
    // time keeps the reports the same from run to run.
    const auto started = std::chrono::system_clock::time_point(std::chrono::hours(491000));
    const std::string stored = ReportWithId("dup", "SN-1", started);
    std::string otherChannel = stored;
    const std::size_t channel = otherChannel.find("\"channel\": 7,");
    ASSERT_NE(channel, std::string::npos);
    // Finds the first mean after channel 7's number; the 8 is the length of the searched text, so
    // the position is that of the figure itself. The replacement ends before the next comma or
    // brace, which leaves the JSON whole and one figure changed.
    const std::size_t mean = otherChannel.find("\"mean\": ", channel) + 8;
    otherChannel.replace(mean, otherChannel.find_first_of(",}", mean) - mean, "123.5");
    const struct {
        const char *Name;
        std::string Json;
        const char *Differs;
    } cases[] = {
        {"serial", ReportWithId("dup", "SN-2", started), "serial"},
        {"start", ReportWithId("dup", "SN-1", started + std::chrono::hours(1)), "started_utc"},
        {"a channel's mean", otherChannel, "channel 7's mean"},
    };
    TResultsStore store(file);
    ASSERT_EQ(store.StoreReport(stored), TStored::Added);
    for (const auto &c : cases) {
        try {
            // Reaching the line after this means the report was accepted. ADD_FAILURE records that
            // and lets the remaining cases run; an exception of another type leaves the loop and
            // fails the test.
            store.StoreReport(c.Json);
            ADD_FAILURE() << c.Name << ": taken";
        } catch (const ECheckConflict &conflict) {
            EXPECT_EQ(std::string(conflict.what()), store.Name() + ": check dup is stored already and this one differs in " +
                                                        c.Differs + "; it was not stored")
                << c.Name;
        }
    }
    // The same store object goes on being used after three refusals, so a refusal must not leave a
    // transaction open or the connection unusable.
    EXPECT_EQ(store.StoreReport(stored), TStored::AlreadyThere);
    EXPECT_EQ(store.StoreReport(ReportWithId("next", "SN-3", started)), TStored::Added);
    const auto look = Look();
    EXPECT_EQ(look->Count("SELECT count(*) FROM checks"), 2);
    EXPECT_EQ(look->Count("SELECT count(*) FROM checks WHERE check_id = 'dup' AND serial = 'SN-1'"), 1);
    // Two checks of 128 channels each: the refused reports left no channel rows.
    EXPECT_EQ(look->Count("SELECT count(*) FROM channels"), 256);
}

// Looking back leaves the store as it found it: no journal's files beside
// a file once the last program has closed it.
TEST(StoreFile, LookingBackLeavesNothingBesideTheFile)
{
    TScratchDirectory scratch("zav-store-look-");
    const fs::path file = scratch.Path() / "results.sqlite";
    // Each store here is a temporary closed at the end of its statement, so no connection of this
    // test is open when the folder is listed. SQLite removes its -wal and -shm files when the last
    // connection closes.
    TResultsStore(file).StoreReport(TMadeCheck().Json());
    EXPECT_EQ(TResultsStore(file).Checks({}).size(), 1u);
    EXPECT_EQ(ReadHistory(file, {}).Total.Checked, 1);
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(scratch.Path())) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"results.sqlite"});
}

TEST_P(Store, ListsChecksOldestFirstBySerialPartAndDay)
{
    TResultsStore store(file);
    const auto day = std::chrono::system_clock::time_point(std::chrono::seconds(1797330900));  // 2026-12-15
    // The latest check is stored first, so the expected order abc cannot come from the order of
    // storing.
    store.StoreReport(ReportWithId("c", "B", day + std::chrono::hours(48)));
    store.StoreReport(ReportWithId("a", "A", day));
    store.StoreReport(ReportWithId("b", "A", day + std::chrono::hours(24)));
    // Strings the one-letter ids together, so one comparison covers both which checks are listed
    // and in what order.
    const auto ids = [&](const TCheckFilter &Filter) {
        std::string out;
        for (const TCheckLine &line : store.Checks(Filter)) out += line.CheckId;
        return out;
    };
    EXPECT_EQ(ids({}), "abc");
    // The filter's fields are, in order, serial, part, first day and last day; an empty one sets
    // no limit.
    EXPECT_EQ(ids({"A", "", "", ""}), "ab");
    EXPECT_EQ(ids({"", "", "2026-12-16", ""}), "bc");
    // The last day is included whole: check b starts at 10:35 on 2026-12-16 and is still listed.
    EXPECT_EQ(ids({"", "", "", "2026-12-16"}), "ab");
    EXPECT_EQ(ids({"", "", "2026-12-16", "2026-12-16"}), "b");
    EXPECT_EQ(ids({"", "no such part", "", ""}), "");
    const TCheckLine first = store.Checks({}).front();
    EXPECT_EQ(first.StartedUtc, "2026-12-15T10:35:00.000Z");
    EXPECT_EQ(first.Part, "");
    EXPECT_EQ(NextDay("2026-12-31"), "2027-01-01");
    EXPECT_EQ(NextDay("2028-02-28"), "2028-02-29");
    // A day that is not in the calendar gives no next day, and neither does a text that is not
    // written as YYYY-MM-DD.
    EXPECT_FALSE(NextDay("2026-02-30"));
    EXPECT_FALSE(NextDay("26-1-1"));
}

TEST_P(Store, TextsThatAreNotReportsAreRefusedAndStoreNothing)
{
    TResultsStore store(file);
    for (const std::string &text : {std::string("{"), std::string(R"({"channels": 128})"),
                                    std::string(R"({"check_id": "x", "channels": []})")})
        EXPECT_THROW(store.StoreReport(text), ENotAReport) << text;
    std::string json = made.Json();
    // The 11 characters replaced are the key, the colon, the space and the opening quote. The old
    // serial's text becomes the value of a new member x, so the JSON stays well formed and only
    // the serial's type is wrong.
    json.replace(json.find("\"serial\": \""), 11, "\"serial\": 1e999, \"x\": \"");  // a number where text belongs
    EXPECT_THROW(store.StoreReport(json), ENotAReport);
    EXPECT_EQ(Look()->Count("SELECT count(*) FROM checks"), 0);
}

// Two programs storing into one file at once: every check there once.
TEST_P(Store, TwoProgramsStoringAtOnceStoreEveryCheckOnce)
{
    constexpr int count = 40;
    std::vector<pid_t> writers;
    for (const char *prefix : {"one", "two"}) {
        const std::string countText = std::to_string(count);
        const std::vector<std::string> arguments = {ZAV_STORE_WRITER, "store", file.string(), prefix, countText};
        std::vector<char *> argv;
        // The pointers lead into arguments, which must stay alive and unchanged until posix_spawn
        // returns; it does not write through them, so the const_cast is harmless.
        for (const std::string &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
        // The argument list has to end in a null pointer.
        argv.push_back(nullptr);
        pid_t pid = 0;
        // Returns without waiting for the program, so the second writer starts while the first may
        // still be running. An error comes back as the return value, not through errno.
        ASSERT_EQ(posix_spawn(&pid, ZAV_STORE_WRITER, nullptr, nullptr, argv.data(), environ), 0);
        writers.push_back(pid);
    }
    // A separate loop, because waiting inside the first one would run the writers one after the
    // other and test nothing at once.
    for (const pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // A writer ended by a signal counts as failed too, not only one with a nonzero exit code.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed: " << status;
    }
    const auto look = Look();
    // With count at 40 this is 120 checks, and 120 times 128, or 15360, channel rows. The count of
    // distinct ids being equal shows that no check went in twice.
    EXPECT_EQ(look->Count("SELECT count(*) FROM checks"), 3 * count);
    EXPECT_EQ(look->Count("SELECT count(DISTINCT check_id) FROM checks"), 3 * count);
    EXPECT_EQ(look->Count("SELECT count(*) FROM channels"), 3 * count * 128);
    // Looks for any check stored in part, which the totals alone could hide if one had too many
    // rows and another too few. The alias t is there because PostgreSQL can require a name for a
    // subquery in FROM.
    EXPECT_EQ(look->Count("SELECT count(*) FROM (SELECT check_no FROM channels GROUP BY check_no HAVING count(*) <> 128) t"), 0);
    if (!Server()) EXPECT_EQ(TextOf(TLook(file).Rows("PRAGMA integrity_check")[0][0]), "ok");
}

// The first argument begins the tests' names, as in File/Store.ACheckStoredAgainAddsNothing/0, so
// a filter can pick one kind of store.
INSTANTIATE_TEST_SUITE_P(File, Store, ::testing::Values(TStoreKind::File));
// Filtered apart by CTest: the server's tests run in one program with one server.
INSTANTIATE_TEST_SUITE_P(Server, Store, ::testing::Values(TStoreKind::Server));

// A failure: how it is brought about, and the line it gives. Each leaves
// the store without any part of the check.
struct TFailure {
    const char *Name;
    // Prepares the scratch folder; returns what must live while the check is
    // stored (a lock held), and may change the store's settings, file and
    // the reason expected.
    std::function<std::shared_ptr<void>(const fs::path &Folder, fs::path &File, TStoreSettings &Settings,
                                        std::string &Reason)>
        Prepare;
    // The reason expected unless Prepare puts another in its place.
    std::string Reason;  // after "FILE: "
    // False where there is no store to open afterwards: the file is missing, is not a database or
    // belongs to another program.
    bool Database;       // the file is a store the check can be looked for in
};

// GoogleTest finds this by the argument's type and uses it to print the parameter; without it a
// failing case would be shown as the bytes of the struct.
void PrintTo(const TFailure &Failure, std::ostream *Out)
{
    *Out << Failure.Name;
}

class StoreFailure : public ::testing::TestWithParam<TFailure> {};

void WriteFile(const fs::path &File, const std::string &Text)
{
    // The stream is a temporary, so the file is flushed and closed when the statement ends and the
    // store then finds it complete.
    std::ofstream(File, std::ios::binary) << Text;
}

TEST_P(StoreFailure, IsOneLineAndStoresNoPartOfTheCheck)
{
    TScratchDirectory scratch("zav-store-failure-");
    fs::path file = scratch.Path() / "results.sqlite";
    TStoreSettings settings;
    // Keeps the locked case short, and is where the 0.1 s in its expected message comes from.
    settings.BusyTimeout = std::chrono::milliseconds(100);
    std::string reason = GetParam().Reason;
    // Has to stay in scope until the end of the test, since a lock or a mount lasts as long as it
    // does. Being declared after scratch, it is destroyed first, so the folder is unmounted or
    // writable again before the scratch directory goes. A null pointer means the failure cannot be
    // brought about here.
    const auto holder = GetParam().Prepare(scratch.Path(), file, settings, reason);
    if (!holder) GTEST_SKIP() << "this user may write a read-only folder and may not mount one: nothing to refuse";
    const TMadeCheck made;
    try {
        // Opening and storing share one try block because some causes, such as a foreign database,
        // stop the opening and others, such as a full disk, only the storing.
        TResultsStore(file, settings).StoreReport(made.Json());
        FAIL() << "stored";
    } catch (const EResultsError &error) {
        const std::string what = error.what();
        // Compares the whole message, with file as Prepare left it, so a case that moves the file
        // is expected to name the new path.
        EXPECT_EQ(what, Utf8(file) + ": " + reason);
        EXPECT_EQ(what.find('\n'), std::string::npos);
    }
    if (GetParam().Database) {
        // In the locked case holder still has its write lock at this point; the store is in WAL
        // mode, where a writer does not keep readers out.
        TLook look(file);
        for (const char *table : {"checks", "channels", "broken_rules"})
            EXPECT_EQ(look.Count(std::string("SELECT count(*) FROM ") + table +
                                 (std::string(table) == "checks" ? " WHERE check_id = '" : " WHERE check_no IN (SELECT check_no FROM checks WHERE check_id = '") +
                                 made.Run.Identity.Id + (std::string(table) == "checks" ? "'" : "')")),
                      0)
                << table;
        // The query above reaches channels through the row in checks, so it would miss channel
        // rows whose check was never written. This one finds exactly those.
        EXPECT_EQ(look.Count("SELECT count(*) FROM channels WHERE check_no NOT IN (SELECT check_no FROM checks)"), 0);
    }
}

// The expected messages name this id while the test stores a TMadeCheck of its own, so every
// TMadeCheck must carry the same id.
const std::string Id = TMadeCheck().Run.Identity.Id;

INSTANTIATE_TEST_SUITE_P(
    Causes, StoreFailure,
    ::testing::Values(
        TFailure{"locked past the timeout",
                 [](const fs::path &, fs::path &File, TStoreSettings &, std::string &) -> std::shared_ptr<void> {
                     { TResultsStore made(File); }
                     auto look = std::make_shared<TLook>(File);
                     // BEGIN IMMEDIATE takes the write lock at once without writing anything. The
                     // transaction stays open as long as the returned look lives, which is until
                     // the test ends.
                     look->Execute("BEGIN IMMEDIATE");
                     return look;
                 },
                 "the store is locked by another program (waited 0.1 s); check " + Id + " was not stored", true},
        // SQLite's own size limit answers as a full disk does (SQLITE_FULL,
        // the same path through the pager), without a small file system to
        // mount, which needs privileges a test run may not have.
        TFailure{"disk full",
                 [](const fs::path &, fs::path &File, TStoreSettings &Settings, std::string &) -> std::shared_ptr<void> {
                     // An earlier check goes in first, so that the tables exist and hold rows
                     // before the limit is set and the failure falls on storing a later check.
                     TResultsStore(File).StoreReport(ReportWithId("earlier", "SN", {}));
                     // Leaves room for two more pages: a file of 60 pages could grow to 62, too
                     // little for a check with its 128 channel rows.
                     Settings.MaxPages = TLook(File).Count("PRAGMA page_count") + 2;
                     // The value is of no use in itself; it only has to be non-null, as null makes
                     // the test skip the case.
                     return std::make_shared<int>();
                 },
                 "the disk is full; check " + Id + " was not stored", true},
        TFailure{"not a database",
                 [](const fs::path &, fs::path &File, TStoreSettings &, std::string &) -> std::shared_ptr<void> {
                     // A file full of x lacks the header every SQLite database starts with.
                     WriteFile(File, std::string(4096, 'x'));
                     return std::make_shared<int>();
                 },
                 "not an SQLite database", false},
        TFailure{"a database of another program",
                 [](const fs::path &, fs::path &File, TStoreSettings &, std::string &) -> std::shared_ptr<void> {
                     sqlite3 *db = nullptr;
                     // sqlite3_open creates the file, which TLook would refuse to do.
                     sqlite3_open(File.c_str(), &db);
                     sqlite3_exec(db, "CREATE TABLE orders (id INTEGER)", nullptr, nullptr, nullptr);
                     sqlite3_close(db);
                     return std::make_shared<int>();
                 },
                 "not a results store (it holds other tables)", false},
        TFailure{"made by a newer program",
                 [](const fs::path &, fs::path &File, TStoreSettings &, std::string &) -> std::shared_ptr<void> {
                     { TResultsStore made(File); }
                     // Both places are changed together, since versions that differ are refused
                     // for another reason, the one tested in the last of the version cases.
                     TLook(File).Execute("UPDATE schema_version SET version = 2; PRAGMA user_version = 2");
                     return std::make_shared<int>();
                 },
                 "made by a newer program (results version 2; this program reads 1)", true},
        // A version no program writes: refused, not taken for an older one.
        TFailure{"a negative version",
                 [](const fs::path &, fs::path &File, TStoreSettings &, std::string &) -> std::shared_ptr<void> {
                     { TResultsStore made(File); }
                     TLook(File).Execute("UPDATE schema_version SET version = -1; PRAGMA user_version = -1");
                     return std::make_shared<int>();
                 },
                 "not a results store (results version -1)", true},
        TFailure{"a negative version in its table only",
                 [](const fs::path &, fs::path &File, TStoreSettings &, std::string &) -> std::shared_ptr<void> {
                     { TResultsStore made(File); }
                     // user_version keeps its 1 while the table says -1. The disagreement is what
                     // must be reported here, not the negative number.
                     TLook(File).Execute("UPDATE schema_version SET version = -1");
                     return std::make_shared<int>();
                 },
                 "not a results store (its versions disagree)", true},
        TFailure{"no such folder",
                 [](const fs::path &Folder, fs::path &File, TStoreSettings &, std::string &) -> std::shared_ptr<void> {
                     File = Folder / "missing" / "results.sqlite";
                     return std::make_shared<int>();
                 },
                 "cannot be created (no such folder)", false},
        TFailure{"a read-only folder",
                 [](const fs::path &Folder, fs::path &File, TStoreSettings &,
                    std::string &Reason) -> std::shared_ptr<void> {
                     const fs::path locked = Folder / "locked";
                     fs::create_directory(locked);
                     // Without the owner's write right an ordinary user can enter and list the
                     // folder but create nothing in it, neither the store nor the probe.
                     fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
                     File = locked / "results.sqlite";
                     // Whether this user is refused is the system's to say.
                     if (std::ofstream(locked / "probe")) {
                         fs::remove(locked / "probe");
                         // Root writes any folder, but not on a file system
                         // mounted read-only, which root may mount.
                         fs::permissions(locked, fs::perms::owner_all);
                         // Lays an empty read-only file system over the folder. If the mount is
                         // refused or there is no such command, the status is nonzero and the null
                         // returned skips the case.
                         if (std::system(("mount -t tmpfs -o ro,size=64k zavtest '" + locked.string() +
                                          "' 2>/dev/null").c_str()) != 0)
                             return nullptr;
                         // The system now refuses for a different cause, so the expected text
                         // changes with it.
                         Reason = "cannot be created (Read-only file system)";
                         // The deleter undoes the mount once the test lets go of holder; the
                         // captured path is a copy, because the local variable is gone by then.
                         return std::shared_ptr<void>(new int, [locked](void *p) {
                             [[maybe_unused]] const int unmounted =
                                 std::system(("umount '" + locked.string() + "'").c_str());
                             delete static_cast<int *>(p);
                         });
                     }
                     // The deleter gives the owner all rights to the folder again, before the
                     // scratch directory is destroyed.
                     return std::shared_ptr<void>(new int, [locked](void *p) {
                         fs::permissions(locked, fs::perms::owner_all);
                         delete static_cast<int *>(p);
                     });
                 },
                 "cannot be created (Permission denied)", false}),
    [](const ::testing::TestParamInfo<TFailure> &Info) { return CaseName(Info.param.Name); });

} // namespace
