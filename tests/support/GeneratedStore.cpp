/*
 * Fills a SQLite results store with made-up checks for tests. CreateStore lays down the tables and
 * the version; GenerateStore needs those tables and appends checks, each with 128 channel rows and
 * a broken-rule row for every rule it fails. Two small wrappers own the connection and the
 * prepared statements and turn the SQLite errors they test for into exceptions. The random choices
 * come from one seeded generator, so the order of the draws is part of the result.
 */
#include "tests/support/GeneratedStore.h"

#include "results/Schema.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <stdexcept>

namespace {

// Owns the connection. Statements must be finalized before it closes, because sqlite3_close
// refuses while one is left; declaring each TInsert after its TDb gives that order.
class TDb {
public:
    explicit TDb(const std::filesystem::path &File)
    {
        if (sqlite3_open(File.c_str(), &db_) != SQLITE_OK) Fail("open");
    }
    ~TDb() { sqlite3_close(db_); }
    TDb(const TDb &) = delete;
    TDb &operator=(const TDb &) = delete;
    void Exec(const std::string &Sql)
    {
        if (sqlite3_exec(db_, Sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail(Sql.substr(0, 60));
    }
    // Reads the connection's latest error, so it has to be called before another SQLite call on
    // the same connection replaces the message.
    [[noreturn]] void Fail(const std::string &What) const
    {
        throw std::runtime_error("generated store: " + What + ": " + sqlite3_errmsg(db_));
    }
    sqlite3 *Get() const { return db_; }

private:
    sqlite3 *db_ = nullptr;
};

// One prepared INSERT used for many rows: bind the parameters in a chain, then Run. It keeps a
// reference to the TDb, which must outlive it.
class TInsert {
public:
    TInsert(const TDb &Db, const char *Sql) : db_(Db)
    {
        if (sqlite3_prepare_v2(Db.Get(), Sql, -1, &statement_, nullptr) != SQLITE_OK) Db.Fail(Sql);
    }
    ~TInsert() { sqlite3_finalize(statement_); }
    TInsert(const TInsert &) = delete;
    TInsert &operator=(const TInsert &) = delete;
    TInsert &Text(int I, const std::string &Value)
    {
        // SQLITE_TRANSIENT makes SQLite copy the text at once; callers pass temporaries that are
        // gone before Run steps the statement.
        sqlite3_bind_text(statement_, I, Value.c_str(), static_cast<int>(Value.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // An empty optional is stored as NULL. Callers wrap literals in std::string, since a bare char
    // pointer would fit both overloads equally well.
    TInsert &Text(int I, const std::optional<std::string> &Value)
    {
        return Value ? Text(I, *Value) : Null(I);
    }
    TInsert &Whole(int I, long long Value)
    {
        sqlite3_bind_int64(statement_, I, Value);
        return *this;
    }
    TInsert &Real(int I, double Value)
    {
        sqlite3_bind_double(statement_, I, Value);
        return *this;
    }
    TInsert &Null(int I)
    {
        sqlite3_bind_null(statement_, I);
        return *this;
    }
    void Run()
    {
        if (sqlite3_step(statement_) != SQLITE_DONE) db_.Fail("insert");
        // A reset readies the statement for the next row but keeps the bound values, so a
        // parameter not bound again would repeat the previous row's value.
        sqlite3_reset(statement_);
    }

private:
    const TDb &db_;
    sqlite3_stmt *statement_ = nullptr;
};

// Formats a UTC time with milliseconds. The fields have fixed widths, so for four-digit years the
// texts sort in time order.
std::string Stamp(std::chrono::sys_time<std::chrono::milliseconds> Time)
{
    // Rounds down to midnight, also for times before 1970, so the remainder is never negative.
    const auto day = std::chrono::floor<std::chrono::days>(Time);
    const std::chrono::year_month_day date(day);
    const std::chrono::hh_mm_ss clock(Time - day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
    return text;
}

std::chrono::sys_days DayOf(const std::string &Text)
{
    int y = 0;
    unsigned m = 0, d = 0;
    if (std::sscanf(Text.c_str(), "%d-%u-%u", &y, &m, &d) != 3) throw std::runtime_error("generated store: day " + Text);
    return std::chrono::sys_days(std::chrono::year(y) / std::chrono::month(m) / std::chrono::day(d));
}

} // namespace

// Tables and version go in as one transaction. The version is written twice, as a row of
// schema_version and as the file's user_version, and the two must agree.
void CreateStore(const std::filesystem::path &File, int Version)
{
    TDb db(File);
    db.Exec(std::string("BEGIN;") + SchemaTables + "INSERT INTO schema_version (version) VALUES (" +
            std::to_string(Version) + "); PRAGMA user_version = " + std::to_string(Version) + "; COMMIT;");
}

void GenerateStore(const std::filesystem::path &File, const TStoreShape &Shape)
{
    TDb db(File);
    // Made once and thrown away on a failure: no journal to keep.
    db.Exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; BEGIN");
    long long first = 1;
    {
        sqlite3_stmt *statement = nullptr;
        // Numbering continues after the highest check present, so a second call adds to the store;
        // an empty table gives 0 + 1 = 1.
        sqlite3_prepare_v2(db.Get(), "SELECT coalesce(max(check_no), 0) + 1 FROM checks", -1, &statement, nullptr);
        if (sqlite3_step(statement) == SQLITE_ROW) first = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    // ?8 is used twice: a check counts as stored at the moment it stopped.
    TInsert check(db,
                  "INSERT INTO checks (check_no, check_id, serial, part, operator, station, note, source, started_utc,"
                  " stopped_utc, seconds, verdict, complete, ended_by, limits_file, limits_sha256, mains_hz,"
                  " program_version, threshold_sent, rate_asked, stream_verdict, blocks, short, uncounted, rate,"
                  " jitter_s, gap_s, channels_failed, stored_utc)"
                  " VALUES (?1, ?2, ?3, ?4, ?5, ?6, NULL, 'live', ?7, ?8, 60, ?9, 1, 'seconds elapsed',"
                  " 'Limits.csv', 'ab12', 50, '1.0', 0.5, 20, ?10, 1200, 0, ?11, 20, 0.001, 0.05, ?12, ?8)");
    // ?9 names the same neighbour for both corr_with and bridge_with.
    TInsert channel(db,
                    "INSERT INTO channels (check_no, channel, verdict, blocks, missing, infinite, mean, std, min, max,"
                    " pp, stuck_s, corr_max, corr_with, bridge, bridge_with, std_z, mains_rms, mains_z, peak_hz,"
                    " peak_rms, d_mean, r_std)"
                    " VALUES (?1, ?2, ?3, 1200, 0, 0, ?4, ?5, ?6, ?7, ?8, 0, 0.1, ?9, 0.01, ?9, ?10, 0.02, 0.3,"
                    " 50, 0.02, NULL, NULL)");
    TInsert broken(db, "INSERT INTO broken_rules (check_no, channel, statistic, rule_line, min, max, measured, below_min)"
                       " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");

    // An added, removed or moved draw changes all data after it for the same seed.
    std::mt19937_64 random(Shape.Seed);
    std::uniform_real_distribution<double> unit(0, 1);
    std::normal_distribution<double> noise(0, 1);
    const auto firstDay = DayOf(Shape.FirstDay);
    const std::size_t serials = Shape.Serials.size();
    // Each serial's checks so far (its drift grows with them) and its two
    // weak channels.
    std::vector<long long> seen(serials, 0);
    const char *statistics[] = {"std", "mean", "pp", "stuck_s", "mains_z"};
    for (long long i = 0; i < Shape.Checks; ++i) {
        const long long no = first + i;
        // Serials and Parts must not be empty and Days must be above 0, as all three are used as
        // divisors.
        const std::size_t s = static_cast<std::size_t>(random() % serials);
        const std::string &serial = Shape.Serials[s];
        // Chosen by the serial's index, so a serial keeps its part in all its checks.
        const auto &part = Shape.Parts[s % Shape.Parts.size()];
        const long long nth = seen[s]++;
        using namespace std::chrono;
        // The day is drawn independently of the number, so check numbers do not follow time order.
        sys_time<milliseconds> started = firstDay + days(static_cast<long long>(random() % static_cast<std::uint64_t>(Shape.Days)));
        const double edge = unit(random);
        // Half of EdgeRate stays exactly at midnight and half moves to the day's last millisecond.
        // With EdgeRate 0.1, a draw of 0.03 gives 00:00:00.000, 0.07 gives 23:59:59.999, and 0.5
        // falls through to a random time before 23:59:59.
        if (edge < Shape.EdgeRate / 2) {
        } else if (edge < Shape.EdgeRate) {
            started += hours(24) - milliseconds(1);
        } else {
            started += milliseconds(static_cast<long long>(unit(random) * 86399000.0));
        }
        char id[40];
        // Seed and check number make the id, so it is repeatable: seed 7 and check 1 give
        // 00000007-0000-4000-8000-000000000001.
        std::snprintf(id, sizeof id, "%08llx-0000-4000-8000-%012llx", static_cast<unsigned long long>(Shape.Seed & 0xffffffff),
                      static_cast<unsigned long long>(no));
        // Serial 0 gets channels 5 and 90, serial 1 gets 42 and 15. The two never coincide,
        // because their difference before the remainder, 16 * s + 85, is odd.
        const int weak[2] = {static_cast<int>((s * 37 + 5) % 128), static_cast<int>((s * 53 + 90) % 128)};
        int failed = 0;
        std::vector<int> failing;
        for (int c = 0; c < 128; ++c) {
            const double rate = (c == weak[0] || c == weak[1]) ? Shape.WeakFailRate : Shape.FailRate;
            // Filled in rising channel order, which the second loop over the channels relies on.
            if (unit(random) < rate) failing.push_back(c);
        }
        const bool streamFails = unit(random) < Shape.StreamFailRate;
        failed = static_cast<int>(failing.size());
        // A stream failure fails the check even when every channel passes.
        const bool passed = failed == 0 && !streamFails;
        check.Whole(1, no).Text(2, std::string(id)).Text(3, serial).Text(4, part)
            .Text(5, std::string(i % 3 ? "anna" : "bernd")).Text(6, std::string(i % 2 ? "bench-1" : "bench-2"))
            .Text(7, Stamp(started)).Text(8, Stamp(started + seconds(60))).Text(9, std::string(passed ? "pass" : "fail"))
            .Text(10, std::string(streamFails ? "fail" : "pass")).Whole(11, streamFails ? 3 : 0).Whole(12, failed);
        check.Run();
        std::size_t next = 0;
        for (int c = 0; c < 128; ++c) {
            // Walks failing in step with c: with {5, 90}, next stays at 0 until channel 5 and then
            // waits for 90.
            const bool fails = next < failing.size() && failing[next] == c;
            if (fails) ++next;
            // Each channel's mean has an offset of its own and creeps with
            // the device's checks; its std wanders a little.
            const double mean = 0.01 * ((c * 7 + static_cast<int>(s)) % 23) + 0.002 * static_cast<double>(nth) *
                                (c % 5 == 0 ? 1 : 0) + 0.001 * noise(random);
            const double sd = (fails ? 2.5 : 1.0) + 0.02 * noise(random);
            // Minimum, maximum and peak-to-peak all follow from mean and sd, so pp equals max -
            // min apart from rounding.
            channel.Whole(1, no).Whole(2, c).Text(3, std::string(fails ? "fail" : "pass")).Real(4, mean).Real(5, sd)
                .Real(6, mean - 3 * sd).Real(7, mean + 3 * sd).Real(8, 6 * sd).Whole(9, (c + 1) % 128)
                .Real(10, noise(random));
            channel.Run();
            if (fails) {
                const int rules = 1 + static_cast<int>(random() % 2);
                const int firstRule = static_cast<int>(random() % 5);
                for (int r = 0; r < rules; ++r) {
                    const int which = (firstRule + r) % 5;
                    broken.Whole(1, no).Whole(2, c).Text(3, std::string(statistics[which])).Whole(4, 2 + which)
                        .Null(5).Real(6, 2.0).Real(7, 2.5).Whole(8, 0);
                    broken.Run();
                }
            }
        }
        if (streamFails) {
            // The rule concerns the whole stream, so channel is NULL; the measured 3 matches the
            // uncounted value written to the check's own row.
            broken.Whole(1, no).Null(2).Text(3, std::string("uncounted")).Whole(4, 9).Null(5).Real(6, 0).Real(7, 3)
                .Whole(8, 0);
            broken.Run();
        }
    }
    // Ends the transaction opened at the top; one commit for all rows is far quicker than one for
    // each insert.
    db.Exec("COMMIT");
}
