/*
 * Tests the reading of check history from a results store, and the HTML page, CSV table and
 * command built on it. HistoryStore generates one store per suite, which its tests share and must
 * leave unchanged; ReadHistory turns it into a THistory, and HistoryHtml and HistoryCsv render
 * that. The figures are judged by tools outside the program: a Python count, the sqlite3 shell,
 * Python's csv module and a headless Chromium. Tests about empty, refused or hostile content build
 * small stores of their own in a scratch directory.
 */
#include "results/History.h"
#include "console/HistoryCommand.h"
#include "files/ReadFile.h"
#include "results/Schema.h"
#include "tests/support/GeneratedStore.h"
#include "tests/support/HeadlessChromium.h"
#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>


#include <algorithm>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path &File)
{
    std::ifstream in(File, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Wraps Text in single quotes for a POSIX shell, where nothing but the quote itself is special. A
// quote closes the string, adds an escaped quote and opens it again, so O'Brien becomes
// 'O'\''Brien'. The serials and filters used here contain quotes, ampersands and angle brackets
// that the shell would otherwise interpret.
std::string Quoted(const std::string &Text)
{
    std::string out = "'";
    for (const char c : Text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs Sql on the store File (made when missing).
void Exec(const fs::path &File, const std::string &Sql)
{
    sqlite3 *db = nullptr;
    // An ASSERT returns from Exec alone, not from the calling test, which carries on with the
    // failure recorded.
    ASSERT_EQ(sqlite3_open(File.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, Sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// What a command prints on stdout, and its exit status.
std::pair<std::string, int> Output(const std::string &Command)
{
    // The deleter closes the pipe if an exception leaves the function early; it is not called for
    // a null pipe.
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(Command.c_str(), "r"), pclose);
    if (!pipe) return {"", -1};
    std::string out;
    char buffer[65536];
    // Appends by length, so zero bytes in the output are kept; a read of nothing ends the loop.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, got);
    // Releasing first hands the pipe over, so it is closed once and its status can be read. That
    // status is 0 when the command exited with 0.
    const int status = pclose(pipe.release());
    return {out, status};
}

// The serials and parts of the generated store: two of each hostile to a
// page (markup, quotes, an ampersand) and UTF-8 beyond ASCII, one serial
// without a part.
const std::vector<std::string> Serials = {"SN-0001", "SN-0002", "SN-0003", "<b>SN&\"'4</b>", "Ger\xC3\xA4t-\xCE\xA9-5"};
// An empty optional is a serial with no part, which is different from an empty text. The CSV test
// counts on the fourth serial having the fourth part.
const std::vector<std::optional<std::string>> Parts = {"ZA-128", "ZB-128", std::nullopt,
                                                       "<i>Teil</i> & \"\xC3\x9C\""};

// One store for the suite: 600 checks over 12 days of March 2026, one in
// five at the first or last millisecond of its day.
class HistoryStore : public ::testing::Test {
protected:
    // Derived suites inherit this, so it runs again for each of them and builds a fresh store;
    // generating one per test would repeat the work for every filter case.
    static void SetUpTestSuite()
    {
        scratch_ = new TScratchDirectory("zav-history-");
        store_ = scratch_->Path() / "results.sqlite";
        CreateStore(store_, SchemaVersion);
        TStoreShape shape;
        shape.Checks = 600;
        shape.Serials = Serials;
        shape.Parts = Parts;
        shape.FirstDay = "2026-03-01";
        shape.Days = 12;
        // Puts a fifth of the checks on a day's first or last millisecond, which the edge test
        // needs to have anything to compare.
        shape.EdgeRate = 0.2;
        shape.FailRate = 0.01;
        shape.WeakFailRate = 0.2;
        shape.StreamFailRate = 0.05;
        GenerateStore(store_, shape);
    }
    // Clears the static pointer as well, so the next suite derived from this fixture starts from a
    // clean state.
    static void TearDownTestSuite()
    {
        delete scratch_;
        scratch_ = nullptr;
    }
    static const fs::path &Store() { return store_; }
    static const fs::path &Scratch() { return scratch_->Path(); }

    // The figures counted by tests/results/count_history.py.
    static nlohmann::json Counted(const THistoryFilter &Filter)
    {
        // The filter travels as one JSON argument, so hostile serials reach the script unchanged;
        // an empty string stands for no narrowing, as in THistoryFilter.
        const nlohmann::json filter = {
            {"serial", Filter.Serial}, {"part", Filter.Part}, {"since", Filter.Since}, {"until", Filter.Until}};
        const auto [out, status] = Output("python3 " ZAV_SOURCE_DIR "/tests/results/count_history.py " +
                                          Quoted(Store().string()) + " " + Quoted(filter.dump()));
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void. If the script
        // failed without output, the parse below throws and the test fails there.
        EXPECT_EQ(status, 0);
        return nlohmann::json::parse(out);
    }

    // How many checks of the store began at Stamp exactly.
    static long long ChecksAt(const std::string &Stamp)
    {
        // Stamp goes into the SQL text as it is, so it has to be a plain time without quotes. A
        // failing sqlite3 gives -1, which the callers' check for more than 0 rejects just like a
        // count of zero.
        const auto [out, status] =
            Output("sqlite3 -readonly " + Quoted(Store().string()) + " " +
                   Quoted("SELECT count(*) FROM checks WHERE started_utc = '" + Stamp + "'"));
        return status == 0 ? std::atoll(out.c_str()) : -1;
    }

private:
    // A pointer, so that the directory's lifetime follows the suite's set-up and tear-down instead
    // of the whole program's.
    static inline TScratchDirectory *scratch_ = nullptr;
    static inline fs::path store_;
};

// Keeps a JSON null apart from an empty string, so a check without a part cannot pass for one
// whose part is empty.
std::optional<std::string> TextOrNull(const nlohmann::json &Value)
{
    return Value.is_null() ? std::nullopt : std::optional<std::string>(Value.get<std::string>());
}

// The filter literals give serial, part, since and until in that order, with "" for a field that
// does not narrow.
struct TFilterCase {
    const char *Name;
    THistoryFilter Filter;
};

class HistoryFigures : public HistoryStore, public ::testing::WithParamInterface<TFilterCase> {};

TEST_P(HistoryFigures, AgreeWithAnIndependentCount)
{
    const THistoryFilter &filter = GetParam().Filter;
    const THistory history = ReadHistory(Store(), filter);
    const nlohmann::json counted = Counted(filter);

    EXPECT_EQ(history.Total.Checked, counted["total"][0]);
    EXPECT_EQ(history.Total.Passed, counted["total"][1]);
    // Sizes are asserted before each loop, because the loop indexes both sides. Comparing by
    // position also checks that both sides sort alike.
    ASSERT_EQ(history.Days.size(), counted["days"].size());
    for (std::size_t i = 0; i < history.Days.size(); ++i) {
        EXPECT_EQ(history.Days[i].Day, counted["days"][i][0]);
        EXPECT_EQ(history.Days[i].Yield.Checked, counted["days"][i][1]) << history.Days[i].Day;
        EXPECT_EQ(history.Days[i].Yield.Passed, counted["days"][i][2]) << history.Days[i].Day;
    }
    ASSERT_EQ(history.Parts.size(), counted["parts"].size());
    for (std::size_t i = 0; i < history.Parts.size(); ++i) {
        EXPECT_EQ(history.Parts[i].Part, TextOrNull(counted["parts"][i][0]));
        EXPECT_EQ(history.Parts[i].Yield.Checked, counted["parts"][i][1]);
        EXPECT_EQ(history.Parts[i].Yield.Passed, counted["parts"][i][2]);
    }
    ASSERT_EQ(history.DayParts.size(), counted["day_parts"].size());
    for (std::size_t i = 0; i < history.DayParts.size(); ++i) {
        EXPECT_EQ(history.DayParts[i].Day, counted["day_parts"][i][0]);
        EXPECT_EQ(history.DayParts[i].Part, TextOrNull(counted["day_parts"][i][1]));
        EXPECT_EQ(history.DayParts[i].Yield.Checked, counted["day_parts"][i][2]);
        EXPECT_EQ(history.DayParts[i].Yield.Passed, counted["day_parts"][i][3]);
    }
    for (std::size_t channel = 0; channel < 128; ++channel)
        EXPECT_EQ(history.ChannelFailures[channel], counted["channels"][channel]) << "channel " << channel;

    const auto &rules = counted["rules"];
    // The script lists the rules in full while the history stops at TopRules, so the first ones
    // are compared, which makes their order part of the check, ties included.
    ASSERT_EQ(history.Rules.size(), std::min<std::size_t>(TopRules, rules.size()));
    for (std::size_t i = 0; i < history.Rules.size(); ++i) {
        EXPECT_EQ(history.Rules[i].Statistic, rules[i][0]) << "rule " << i;
        // Null marks a broken rule that is tied to no channel.
        EXPECT_EQ(history.Rules[i].Channel, rules[i][1].is_null() ? std::nullopt : std::optional<int>(rules[i][1].get<int>()))
            << "rule " << i;
        EXPECT_EQ(history.Rules[i].Count, rules[i][2]) << "rule " << i;
        EXPECT_EQ(history.Rules[i].Checks, rules[i][3]) << "rule " << i;
    }

    // The list exists exactly when a serial was asked for, even if no check matches; without a
    // serial there is nothing further to compare.
    ASSERT_EQ(history.SerialChecks.has_value(), !filter.Serial.empty());
    if (!history.SerialChecks) return;
    const auto &serial = counted["serial"];
    ASSERT_EQ(history.SerialChecks->size(), serial.size());
    for (std::size_t i = 0; i < serial.size(); ++i) {
        const TSerialCheck &check = (*history.SerialChecks)[i];
        EXPECT_EQ(check.CheckNo, serial[i]["no"]);
        EXPECT_EQ(check.Id, serial[i]["id"]);
        EXPECT_EQ(check.Started, serial[i]["started"]);
        EXPECT_EQ(check.Verdict, serial[i]["verdict"]);
        EXPECT_EQ(check.Station, TextOrNull(serial[i]["station"]));
        EXPECT_EQ(check.Operator, TextOrNull(serial[i]["operator"]));
        EXPECT_EQ(check.ChannelsFailed, serial[i]["failed"]);
        for (std::size_t channel = 0; channel < 128; ++channel) {
            // Exact equality, with no tolerance: a value rounded on either path fails here.
            EXPECT_EQ(check.Mean[channel], serial[i]["channels"][channel][0].get<double>()) << i << "/" << channel;
            EXPECT_EQ(check.Std[channel], serial[i]["channels"][channel][1].get<double>()) << i << "/" << channel;
        }
    }
}

// OneDay gives the same day as both ends, so it holds checks only if both are inclusive.
// NoSuchPart and BeforeTheFirstCheck match nothing, since the store starts on 2026-03-01, and
// compare empty lists and zero totals. The hostile and UTF-8 cases show that filter texts are
// matched as data, whatever characters they contain.
INSTANTIATE_TEST_SUITE_P(
    Filters, HistoryFigures,
    ::testing::Values(TFilterCase{"WholeStore", {}}, TFilterCase{"OneSerial", {"SN-0002", "", "", ""}},
                      TFilterCase{"OnePart", {"", "ZB-128", "", ""}},
                      TFilterCase{"SinceADay", {"", "", "2026-03-05", ""}},
                      TFilterCase{"UntilADay", {"", "", "", "2026-03-05"}},
                      TFilterCase{"OneDay", {"", "", "2026-03-07", "2026-03-07"}},
                      TFilterCase{"SerialPartAndDays", {"SN-0001", "ZA-128", "2026-03-03", "2026-03-09"}},
                      TFilterCase{"HostileSerial", {"<b>SN&\"'4</b>", "", "", ""}},
                      TFilterCase{"HostilePart", {"", "<i>Teil</i> & \"\xC3\x9C\"", "", ""}},
                      TFilterCase{"Utf8Serial", {"Ger\xC3\xA4t-\xCE\xA9-5", "", "2026-03-02", ""}},
                      TFilterCase{"SerialOfAnotherPart", {"SN-0001", "ZB-128", "", ""}},
                      TFilterCase{"NoSuchPart", {"", "no such part", "", ""}},
                      TFilterCase{"BeforeTheFirstCheck", {"", "", "2025-01-01", "2025-12-31"}}),
    [](const ::testing::TestParamInfo<TFilterCase> &Info) { return std::string(Info.param.Name); });

// The days' edges are what the filter's comparison of times must get
// right: a check at the first millisecond of SINCE and at the last of
// UNTIL is in, one a millisecond outside is out. The figures above are
// worth as much as the store has such checks.
TEST_F(HistoryStore, DaysIncludeBothEdgesAndNothingBeyond)
{
    // These are the milliseconds on either side of the start of 5 March and of the end of 7 March.
    // Were one of them without a check, the comparisons below could pass with a wrong edge.
    ASSERT_GT(ChecksAt("2026-03-05T00:00:00.000Z"), 0);
    ASSERT_GT(ChecksAt("2026-03-04T23:59:59.999Z"), 0);
    ASSERT_GT(ChecksAt("2026-03-07T23:59:59.999Z"), 0);
    ASSERT_GT(ChecksAt("2026-03-08T00:00:00.000Z"), 0);
    const THistory since = ReadHistory(Store(), {"", "", "2026-03-05", ""});
    ASSERT_FALSE(since.Days.empty());
    EXPECT_EQ(since.Days.front().Day, "2026-03-05");
    const THistory until = ReadHistory(Store(), {"", "", "", "2026-03-07"});
    ASSERT_FALSE(until.Days.empty());
    EXPECT_EQ(until.Days.back().Day, "2026-03-07");
    const THistory all = ReadHistory(Store(), {});
    long long before = 0, after = 0;
    // Days written year first compare as text in date order, and the conditional picks the sum to
    // add to: 2026-03-04 goes into before, 2026-03-05 into after.
    for (const TDayYield &day : all.Days) (day.Day < "2026-03-05" ? before : after) += day.Yield.Checked;
    // The filtered total must equal the sum over the unfiltered days from 5 March on, so neither
    // an extra nor a lost edge check goes unnoticed.
    EXPECT_EQ(since.Total.Checked, after);
    EXPECT_EQ(all.Total.Checked, before + after);
}

// Speed from a large store comes from the plans: every query narrowed by
// a filter finds its checks through an index, and channels and
// broken_rules are only ever searched by check, never scanned whole.
class HistoryPlans : public HistoryStore, public ::testing::WithParamInterface<TFilterCase> {};

TEST_P(HistoryPlans, SearchChecksByIndexAndNeverScanChannels)
{
    const THistoryFilter &filter = GetParam().Filter;
    // Reading the whole store may walk the checks table from end to end, so the index is demanded
    // just when some field narrows.
    const bool narrowed = !filter.Serial.empty() || !filter.Part.empty() || !filter.Since.empty() || !filter.Until.empty();
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(Store().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // Closes the database when an ASSERT below returns early. Each statement is finalised inside
    // the loop, because sqlite3_close refuses while one is still open.
    std::unique_ptr<sqlite3, int (*)(sqlite3 *)> closing(db, sqlite3_close);
    for (const THistoryQuery query : HistoryQueries) {
        // Skips a query the reader would not run for this filter, whose plan would say nothing
        // about its speed.
        if (!HistoryRuns(query, filter)) continue;
        const THistorySql sql = HistorySql(query, filter);
        sqlite3_stmt *statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql.Sql).c_str(), -1, &statement, nullptr), SQLITE_OK)
            << sql.Sql;
        // SQLite numbers parameters from 1, the vector from 0.
        for (std::size_t i = 0; i < sql.Values.size(); ++i)
            sqlite3_bind_text(statement, static_cast<int>(i + 1), sql.Values[i].c_str(), -1, SQLITE_TRANSIENT);
        std::string plan;
        // Column 3 of EXPLAIN QUERY PLAN is the readable detail, with one row for each step of the
        // plan.
        while (sqlite3_step(statement) == SQLITE_ROW)
            plan += std::string(reinterpret_cast<const char *>(sqlite3_column_text(statement, 3))) + "\n";
        sqlite3_finalize(statement);
        // Matches by prefix, so both a short alias and the full table name are caught. A plain
        // "SCAN c" followed by a space or line end, a walk over checks, does not match.
        EXPECT_EQ(plan.find("SCAN ch"), std::string::npos) << sql.Sql << "\n" << plan;
        EXPECT_EQ(plan.find("SCAN b"), std::string::npos) << sql.Sql << "\n" << plan;
        if (narrowed) {
            EXPECT_NE(plan.find("SEARCH c USING"), std::string::npos) << sql.Sql << "\n" << plan;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Filters, HistoryPlans,
                         ::testing::Values(TFilterCase{"WholeStore", {}}, TFilterCase{"Serial", {"SN-0002", "", "", ""}},
                                           TFilterCase{"Part", {"", "ZA-128", "", ""}},
                                           TFilterCase{"Month", {"", "", "2026-03-01", "2026-03-31"}},
                                           TFilterCase{"PartAndMonth", {"", "ZA-128", "2026-03-01", "2026-03-31"}}),
                         [](const ::testing::TestParamInfo<TFilterCase> &Info) { return std::string(Info.param.Name); });

// The long table as pandas would read it: Python's csv module finds the
// same number of fields in every row, and the sections' rows agree with
// the history they were written from.
TEST_F(HistoryStore, CsvIsOneRectangularTable)
{
    // Filters by a serial, since the check and drift sections have rows just when the history
    // holds SerialChecks.
    const THistory history = ReadHistory(Store(), {"<b>SN&\"'4</b>", "", "", ""});
    const fs::path csv = Scratch() / "table.csv";
    // The temporary stream closes at the end of this statement, so Python opens a complete file.
    std::ofstream(csv, std::ios::binary) << HistoryCsv(history);
    // Prints three lines: the number of different row lengths with the header's length, the rows
    // per section sorted by name, and two fields of the first check row.
    const auto [out, status] = Output(
        "python3 -c " + Quoted("import csv, collections, sys\n"
                               "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))\n"
                               "print(len(set(len(r) for r in rows)), len(rows[0]))\n"
                               "print(' '.join(f'{k}={v}' for k, v in sorted(collections.Counter(r[0] for r in rows[1:]).items())))\n"
                               "print([r for r in rows if r[0] == 'check'][0][1:3])\n") +
        " " + Quoted(csv.string()));
    ASSERT_EQ(status, 0);
    std::istringstream lines(out);
    std::string shape, sections, first;
    std::getline(lines, shape);
    std::getline(lines, sections);
    std::getline(lines, first);
    // One row length throughout, and it is 20 fields.
    EXPECT_EQ(shape, "1 20");
    const std::size_t checks = history.SerialChecks->size();
    // Drift has a row for each check and channel, so 10 checks would give 1280, while the channel
    // section has its 128 rows whatever the filter.
    EXPECT_EQ(sections, "channel=128 check=" + std::to_string(checks) + " day=" + std::to_string(history.Days.size()) +
                            " day_part=" + std::to_string(history.DayParts.size()) + " drift=" +
                            std::to_string(checks * 128) + " part=" + std::to_string(history.Parts.size()) +
                            " rule=" + std::to_string(history.Rules.size()) + " total=1");
    // The serial's part, with its quotes, comma-free but quoted for them.
    EXPECT_EQ(first, "['', '<i>Teil</i> & \"\xC3\x9C\"']");
}

// Texts typed by anyone that a spreadsheet would run as formulas stay
// text: written after a ', every other text as it is.
TEST(HistoryCsvTexts, ThatLookLikeFormulasStayText)
{
    TScratchDirectory scratch("zav-history-formulas-");
    const fs::path store = scratch.Path() / "results.sqlite";
    CreateStore(store, SchemaVersion);
    TStoreShape shape;
    shape.Checks = 120;
    shape.Serials = {"S1", "S2", "S3", "S4", "S5", "S6"};
    // Five parts begin with =, +, -, @ or a tab, the starts a spreadsheet may act on. ZA-128 has
    // its minus inside and must come out unchanged.
    shape.Parts = {"=HYPERLINK(\"http://x\",\"y\")", "+1", "-2", "@SUM(A1)", "\tTAB", "ZA-128"};
    GenerateStore(store, shape);
    const fs::path csv = scratch.Path() / "history.csv";
    std::ofstream(csv, std::ios::binary) << HistoryCsv(ReadHistory(store, {}));
    const auto [out, status] = Output(
        "python3 -c " + Quoted("import csv, sys\n"
                               "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))\n"
                               "print('|'.join(sorted(r[2] for r in rows if r[0] == 'part')))\n") +
        " " + Quoted(csv.string()));
    ASSERT_EQ(status, 0);
    // Sorted by byte, the quoted texts come first, ordered by their second character, and the
    // plain part last.
    EXPECT_EQ(out, "'\tTAB|'+1|'-2|'=HYPERLINK(\"http://x\",\"y\")|'@SUM(A1)|ZA-128\n");
}

TEST(HistoryEmptyStore, HasNothingToShowAndSaysSo)
{
    TScratchDirectory scratch("zav-history-empty-");
    const fs::path store = scratch.Path() / "results.sqlite";
    CreateStore(store, SchemaVersion);
    // Names a serial on purpose: the list of its checks must then be present but empty, not
    // absent.
    const THistory history = ReadHistory(store, {"SN-1", "", "", ""});
    EXPECT_EQ(history.Total.Checked, 0);
    // With nothing checked there is no yield to state, so the rate is empty instead of 0 or the
    // result of a division by zero.
    EXPECT_EQ(history.Total.Rate(), std::nullopt);
    EXPECT_TRUE(history.Days.empty());
    EXPECT_TRUE(history.Rules.empty());
    ASSERT_TRUE(history.SerialChecks);
    EXPECT_TRUE(history.SerialChecks->empty());
    EXPECT_NE(HistoryHtml(history, "results.sqlite").find("No check in the store matches the filter."), std::string::npos);
    const std::string csv = HistoryCsv(history);
    // Skips the header line and compares the 27 characters of the total row: zeros for checked and
    // passed, the other fields empty, the same 20 fields as in a full table.
    EXPECT_EQ(csv.substr(csv.find('\n') + 1, 27), "total,,,,,0,0,,,,,,,,,,,,,\n");
    // Days without checks get no row, but the channel rows are written even for an empty store,
    // down to channel 127 with 0 failures.
    EXPECT_EQ(csv.find("\nday,"), std::string::npos);
    EXPECT_NE(csv.find("\nchannel,,,127,,,,,0,"), std::string::npos);
}

// Stores a reader must refuse with one clear line rather than read wrong.
struct TRefusedStore {
    const char *Name;
    // Puts the unreadable store at the given path, or nothing at all for the case of a missing
    // one.
    std::function<void(const fs::path &)> Make;
    const char *Says;
};

class HistoryRefuses : public ::testing::TestWithParam<TRefusedStore> {};

TEST_P(HistoryRefuses, StoreWithOneLine)
{
    TScratchDirectory scratch("zav-history-refused-");
    const fs::path store = scratch.Path() / "results.sqlite";
    GetParam().Make(store);
    try {
        ReadHistory(store, {});
        FAIL() << "read";
    } catch (const EHistoryError &failure) {
        const std::string line = failure.what();
        EXPECT_NE(line.find(GetParam().Says), std::string::npos) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        // The message has to begin with the store's path, so the user sees which file was refused.
        EXPECT_EQ(line.rfind(store.string(), 0), 0u) << line;
    }
}

// NoVersion and OtherTables take different paths: a version of 0 is enough to refuse the first,
// while the second claims version 1 and is told apart by its tables.
INSTANTIATE_TEST_SUITE_P(
    Stores, HistoryRefuses,
    ::testing::Values(TRefusedStore{"Missing", [](const fs::path &) {}, "no such store"},
                      TRefusedStore{"NewerVersion", [](const fs::path &File) { CreateStore(File, SchemaVersion + 1); },
                                    "newer than this program reads"},
                      TRefusedStore{"NoVersion", [](const fs::path &File) { CreateStore(File, 0); }, "not a results store"},
                      TRefusedStore{"NotSqlite",
                                    [](const fs::path &File) { std::ofstream(File) << "channel,verdict\n0,pass\n"; },
                                    "not a results store"},
                      TRefusedStore{"OtherTables",
                                    [](const fs::path &File) { Exec(File, "CREATE TABLE t (x); PRAGMA user_version = 1"); },
                                    "not a results store this program reads"}),
    [](const ::testing::TestParamInfo<TRefusedStore> &Info) { return std::string(Info.param.Name); });

// Every text from the store is escaped in the page: a serial or part that
// is markup shows as its characters, UTF-8 stays, a byte that is not UTF-8
// is the replacement mark.
TEST(HistoryPage, EscapesEveryTextFromTheStore)
{
    TScratchDirectory scratch("zav-history-escape-");
    const fs::path store = scratch.Path() / "results.sqlite";
    CreateStore(store, SchemaVersion);
    TStoreShape shape;
    shape.Checks = 20;
    shape.Serials = {"<script>alert(1)</script>"};
    // The byte FF cannot occur in valid UTF-8, so it must turn into the replacement mark while the
    // two-byte letter beside it stays.
    shape.Parts = {"Ger\xC3\xA4t \xFF & <b>"};
    GenerateStore(store, shape);
    // Plants markup in the two columns this test sets by hand; the doubled quote is SQL's way to
    // write one, so the operator is stored as O'Brien.
    Exec(store, "UPDATE checks SET station = '<img src=x onerror=alert(2)>', operator = 'O''Brien \"\xCE\xA9\"'");
    const THistory history = ReadHistory(store, {"<script>alert(1)</script>", "", "", ""});
    // Confirms that the markup serial matched all 20 checks; an empty page would pass the searches
    // for absent markup below.
    ASSERT_EQ(history.Total.Checked, 20);
    const std::string page = HistoryHtml(history, "a<b>.sqlite");
    // Searches the whole page, so the page's own markup may not use a script, an img or a plain b
    // element either.
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_EQ(page.find('\xFF'), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(page.find("Ger\xC3\xA4t &#xFFFD; &amp; &lt;b&gt;"), std::string::npos);
    EXPECT_NE(page.find("&lt;img src=x onerror=alert(2)&gt;"), std::string::npos);
    EXPECT_NE(page.find("O&#39;Brien &quot;\xCE\xA9&quot;"), std::string::npos);
    EXPECT_NE(page.find("a&lt;b&gt;.sqlite"), std::string::npos);
}

// The command: its exit statuses, and both files or none.
struct TCommandCase {
    const char *Name;
    std::vector<std::string> Arguments;  // after "history"; STORE and OUT stand for the scratch's
    int Exit;
    bool Written;
};

class HistoryCommandRun : public HistoryStore, public ::testing::WithParamInterface<TCommandCase> {};

TEST_P(HistoryCommandRun, ExitsAndWritesAsItSays)
{
    // A name of its own for each case, so files written by one case cannot satisfy or spoil
    // another in the shared scratch directory.
    const fs::path out = Scratch() / (std::string("run-") + GetParam().Name);
    std::vector<std::string> arguments = {"history"};
    for (const std::string &argument : GetParam().Arguments)
        arguments.push_back(argument == "STORE" ? Store().string() : argument == "OUT" ? out.string() : argument);
    EXPECT_EQ(HistoryCommand(arguments), GetParam().Exit);
    // Both files are held to the same flag: a run that leaves one without the other fails.
    EXPECT_EQ(fs::exists(out.string() + ".html"), GetParam().Written);
    EXPECT_EQ(fs::exists(out.string() + ".csv"), GetParam().Written);
}

// The cases expect 2 for arguments that make no sense, 4 when the report cannot be written and 5
// when the store cannot be read. 2026-02-30 has the form of a date but names no real day, so
// checking the form alone would let it through.
INSTANTIATE_TEST_SUITE_P(
    Arguments, HistoryCommandRun,
    ::testing::Values(
        TCommandCase{"Written", {"--results", "STORE", "--serial", "SN-0001", "--since", "2026-03-02", "--report", "OUT"}, 0, true},
        TCommandCase{"Help", {"--help"}, 0, false},
        TCommandCase{"NoReport", {"--results", "STORE"}, 2, false},
        TCommandCase{"NotADay", {"--results", "STORE", "--since", "2026-02-30", "--report", "OUT"}, 2, false},
        TCommandCase{"NotADayAtAll", {"--results", "STORE", "--until", "March", "--report", "OUT"}, 2, false},
        TCommandCase{"UntilBeforeSince",
                     {"--results", "STORE", "--since", "2026-03-05", "--until", "2026-03-04", "--report", "OUT"}, 2, false},
        TCommandCase{"UnknownOption", {"--results", "STORE", "--days", "3", "--report", "OUT"}, 2, false},
        TCommandCase{"MissingStore", {"--results", "/nonexistent/results.sqlite", "--report", "OUT"}, 5, false},
        TCommandCase{"ReportInMissingFolder", {"--results", "STORE", "--report", "/nonexistent/history"}, 4, false}),
    [](const ::testing::TestParamInfo<TCommandCase> &Info) { return std::string(Info.param.Name); });

// A history whose page or table would replace the store it reads, by name
// or through a link, is refused before the store is read; the store stays.
TEST_F(HistoryStore, WouldReplaceTheStoreIsRefused)
{
    // Named so that the report "kept" would write its table straight over the store; a copy is
    // used because the other tests share the original.
    const fs::path store = Scratch() / "kept.csv";
    fs::copy_file(Store(), store, fs::copy_options::overwrite_existing);
    // The page of the report "linked" would reach the store through this link, so comparing names
    // alone would not notice it.
    fs::create_symlink(store, Scratch() / "linked.html");
    const std::string bytes = ReadFileText(store.string());
    for (const std::string report : {"kept", "linked"}) {
        const fs::path out = Scratch() / report;
        EXPECT_EQ(HistoryCommand({"history", "--results", store.string(), "--report", out.string()}), 2) << report;
        EXPECT_EQ(ReadFileText(store.string()), bytes) << report;
        // kept.csv is the store itself and has to exist; linked.csv must not, since a refusal
        // writes neither file.
        EXPECT_FALSE(fs::exists(out.string() + ".csv") && report != "kept") << report;
    }
    EXPECT_FALSE(fs::exists(Scratch() / "kept.html"));
}

// The page in a real browser: it renders, not blank, with the scale's
// darkest class (the channel that failed most), the bars and the drift
// lines on the picture.
TEST_F(HistoryStore, RendersInHeadlessChromium)
{
    const auto browser = HeadlessChromium();
    if (!browser) GTEST_SKIP() << "neither chromium nor chromium-headless-shell is installed";
    // A machine without a browser skips the test, but one with a browser and no ImageMagick fails
    // it, so the picture is not left unexamined unnoticed.
    ASSERT_TRUE(OnPath("convert")) << "ImageMagick is needed to look at the picture";
    const fs::path out = Scratch() / "rendered";
    // Asks for one serial, because the drift lines are drawn from that serial's checks.
    ASSERT_EQ(HistoryCommand({"history", "--results", Store().string(), "--serial", "SN-0003", "--report", out.string()}), 0);
    const fs::path page = out.string() + ".html", png = Scratch() / "rendered.png";
    // The screenshot covers the window and does not scroll, so the window is made tall enough to
    // take in the lower parts of the page.
    ASSERT_TRUE(RunChromium(*browser, page, "--window-size=800,3000 --screenshot=" + Quoted(png.string()),
                            Scratch() / "profile"));
    ASSERT_TRUE(fs::exists(png) && fs::file_size(png) > 10000) << "no picture";
    const fs::path histogram = Scratch() / "colours.txt";
    // Writes a text with one line for each distinct colour of the picture.
    ASSERT_EQ(std::system(("convert " + Quoted(png.string()) + " -format %c histogram:info:" + Quoted(histogram.string()))
                              .c_str()),
              0);
    const std::string colours = ReadAll(histogram);
    // Counting line ends therefore counts colours; a blank page would have very few.
    EXPECT_GT(std::count(colours.begin(), colours.end(), '\n'), 50) << "a blank picture";
    // The colours are spelled in upper case because ImageMagick prints its hex values that way and
    // the search is exact.
    for (const char *colour : {"#0C2C84", "#1D91C0", "#FFFFFF"})
        EXPECT_NE(colours.find(colour), std::string::npos) << colour << " missing from the rendered page";
}

} // namespace

// The failure scale: whatever the most, the channel that failed most is
// the darkest class, one failure the lightest, and the legend's ranges
// cover 1 to the most without a gap or an overlap.
class HistoryScale : public ::testing::TestWithParam<long long> {};

TEST_P(HistoryScale, DarkestIsTheMostAndLegendCoversEveryCount)
{
    const long long most = GetParam();
    // Filled in by hand, without a store, so the highest count can be chosen exactly.
    THistory history;
    history.Total = {most, 0};
    for (std::size_t channel = 0; channel < 128; ++channel)
        history.ChannelFailures[channel] = static_cast<long long>(channel) * most / 127;
    // Has to follow the loop, which for 100000 would have given channel 1 a count of 787.
    history.ChannelFailures[1] = 1;
    const std::string page = HistoryHtml(history, "s");
    // Finds the cell by its title, goes back to the start of its tag and returns the two
    // characters of the class, such as c7; 11 is the length of the text searched for.
    const auto cell = [&](int Channel) {
        const std::size_t at = page.find("title=\"channel " + std::to_string(Channel) + ":");
        const std::size_t open = page.rfind("<td class=\"", at);
        return page.substr(open + 11, 2);
    };
    EXPECT_EQ(cell(127), "c7");
    // When the most is 1, a single failure is also the highest count, and the darkest class wins.
    EXPECT_EQ(cell(1), most == 1 ? "c7" : "c1");
    // No failures has a class of its own, apart from the scale for 1 and up.
    EXPECT_EQ(cell(0), "c0");
    const std::size_t from = page.find("<p class=\"legend\">"), to = page.find("</p>", from);
    const std::string legend = page.substr(from, to - from);
    // Holds the count at which the next range must begin. A range "3–5" must be met with next at 3
    // and moves it to 6; a single "1" moves it from 1 to 2. A gap or an overlap shows as a
    // mismatch at the following range.
    long long next = 1;
    for (std::size_t at = legend.find("<span class=\"c"); at != std::string::npos; at = legend.find("<span class=\"c", at + 1)) {
        const std::size_t text = legend.find('>', at) + 1;
        const std::string range = legend.substr(text, legend.find('<', text) - text);
        const std::size_t dash = range.find("\u2013");
        EXPECT_EQ(std::atoll(range.c_str()), next) << range;
        // The dash takes three bytes in UTF-8, so the upper end starts 3 past it.
        next = std::atoll(dash == std::string::npos ? range.c_str() : range.c_str() + dash + 3) + 1;
    }
    // The last range has to end exactly at the most.
    EXPECT_EQ(next, most + 1);
}

// Small values leave fewer different counts than the scale has classes, where ranges are most
// likely to collide; 6, 7 and 8 lie around the number of the darkest class, c7, and the large ones
// give wide ranges.
INSTANTIATE_TEST_SUITE_P(Most, HistoryScale, ::testing::Values(1, 2, 6, 7, 8, 13, 128, 100000),
                         [](const ::testing::TestParamInfo<long long> &Info) { return std::to_string(Info.param); });
