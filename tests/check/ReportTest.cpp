#include "check/Report.h"
#include "files/Json.h"
#include "files/RecordSink.h"
#include "tests/support/ScratchDirectory.h"
#if !defined(_WIN32)
#  include "tests/support/HeadlessChromium.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <functional>
#include <thread>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <vector>

#if !defined(_WIN32)
#  include <sys/resource.h>
#endif

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path &File)
{
    std::ifstream in(File, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string &Text)
{
    std::vector<std::string> lines;
    std::istringstream in(Text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Channel i delivers i / 3 + k / 10 for k = 0..19, channel 5 is an open
// lead, channel 6 delivers an infinity once; blocks come every 0.05 s.
class Report : public ::testing::Test {
protected:
    Report()
    {
        std::vector<double> values(128);
        for (int k = 0; k < 20; ++k) {
            for (int i = 0; i < 128; ++i) values[static_cast<std::size_t>(i)] = i / 3.0 + k / 10.0;
            values[5] = std::nan("");
            if (k == 4) values[6] = INFINITY;
            stats.Add(k * 0.05, values.data(), values.size(), k == 7);
        }
        run.Source = "live";
        run.Info.Library.Path = "/opt/lib/libZav.so";
        run.Info.Library.Size = 12345;
        run.Info.ThresholdSent = 0.018;
        // What an operator may put in Config.txt must stay text on the page.
        run.Info.ConfigText = "rate 20\n# <script>alert(1)</script> & <img src=x onerror=alert(2)>\n";
        run.Started = std::chrono::system_clock::time_point(std::chrono::seconds(1797330900));
        run.Stopped = run.Started + std::chrono::seconds(10);
        verdict = Judge(stats, limits);
    }

    TCheckReport Made() const { return {run, stats, limits, verdict}; }

    TCheckStats stats;
    TLimits limits = ParseLimits("channels,statistic,min,max\n"
                                 "0-31,mean,0,\n"
                                 "0-63,std,,0.6\n"
                                 "2,mean,,0.5\n"
                                 "5-6,missing,,0\n"
                                 "stream,rate,19,21\n",
                                 "Limits.csv");
    TVerdict verdict;
    TCheckRun run;
};

// A .csv row's columns up to "broken", which keep their places whatever
// columns come after them.
std::string OwnColumns(const std::string &Row)
{
    std::size_t end = 0;
    for (int field = 0; field < 12 && end != std::string::npos; ++field) end = Row.find(',', end ? end + 1 : 0);
    return Row.substr(0, end);
}

TEST_F(Report, CsvHasOneRowPerChannelWithTheStableHeader)
{
    const auto lines = Lines(ReportCsv(Made()));
    ASSERT_EQ(lines.size(), 129u);
    std::string header = "channel,verdict,blocks,missing,infinite,mean,std,min,max,pp,stuck_s,broken";
    for (const TStatistic statistic : StatisticsIn<TColumns::Extended>)
        header += "," + std::string(StatisticName(statistic));
    EXPECT_EQ(lines[0], header);
    EXPECT_EQ(lines[1].substr(0, 20), "0,pass,20,0,0,0.95,0");
    EXPECT_EQ(lines[3].substr(0, 7), "2,fail,");
    EXPECT_EQ(OwnColumns(lines[3]).substr(OwnColumns(lines[3]).rfind(',')), ",mean>0.5");
    EXPECT_EQ(OwnColumns(lines[6]), "5,fail,20,20,0,,,,,,,mean=none;std=none;missing>0");
    EXPECT_EQ(lines[7].substr(0, 14), "6,pass,20,0,1,");
    EXPECT_EQ(lines[128].substr(0, 16), "127,unchecked,20");
}

TEST_F(Report, JsonHoldsTheVerdictsLimitsAndRun)
{
    const std::string json = ReportJson(Made());
    EXPECT_NE(json.find("\"verdict\": \"fail\""), std::string::npos);
    EXPECT_NE(json.find("\"source\": \"live\""), std::string::npos);
    EXPECT_NE(json.find("\"started_utc\": \"2026-12-15T10:35:00.000Z\""), std::string::npos);
    EXPECT_NE(json.find("\"seconds\": 10,"), std::string::npos);
    EXPECT_NE(json.find("{\"line\": 4, \"channels\": \"2\", \"statistic\": \"mean\", \"min\": null, \"max\": 0.5}"),
              std::string::npos);
    EXPECT_NE(json.find("\"stream\": {\"verdict\": \"pass\", \"blocks\": 20, \"short\": 1, \"uncounted\": 0"),
              std::string::npos);
    EXPECT_NE(json.find("{\"channel\": 5, \"verdict\": \"fail\", \"blocks\": 20, \"missing\": 20, \"infinite\": 0, "
                        "\"mean\": null"),
              std::string::npos);
    EXPECT_NE(json.find("\"measured\": 20}"), std::string::npos);
}

// What the check could not know or lacked is said in all three places a
// reader looks: the page, the .json and (NoValueText) stdout.
TEST_F(Report, SaysWhyACountIsUnknownAndWhatWasMissing)
{
    stats.Stream().MarkShortUnknown();
    stats.Stream().MarkUncountedUnknown();
    run.Unknown = "the recording was repaired";
    limits = ParseLimits("stream,uncounted,,0\nstream,rate,19,21\n", "Limits.csv");
    verdict = Judge(stats, limits);
    ASSERT_EQ(verdict.StreamBroken.size(), 1u);
    EXPECT_EQ(NoValueText(verdict.StreamBroken[0], stats, run), "unknown: the recording was repaired");
    const std::string json = ReportJson(Made());
    EXPECT_NE(json.find("\"short\": null, \"uncounted\": null"), std::string::npos) << json.substr(0, 2000);
    EXPECT_NE(json.find("\"unknown\": {\"short\": \"the recording was repaired\", \"uncounted\": \"the recording "
                        "was repaired\"}"),
              std::string::npos);
    EXPECT_NE(json.find("\"missing\": null"), std::string::npos);
    const std::string html = ReportHtml(Made());
    EXPECT_NE(html.find("uncounted=none (measured unknown: the recording was repaired"), std::string::npos);
    EXPECT_NE(html.find("<p>short: unknown: the recording was repaired</p>"), std::string::npos);

    // A rule on a statistic that merely has no value says so.
    verdict = Judge(stats, ParseLimits("5,mean,,1\n", "Limits.csv"));
    EXPECT_EQ(NoValueText(verdict.Broken[5][0], stats, run), "no value");

    limits = ParseLimits("# nothing but a comment\n", "Limits.csv");
    verdict = Judge(stats, limits);
    EXPECT_NE(ReportJson(Made()).find("\"missing\": \"nothing to judge: the limits file has no rule\""),
              std::string::npos);
    EXPECT_NE(ReportHtml(Made()).find("<td class=\"l\">nothing to judge: the limits file has no rule</td>"),
              std::string::npos);
}

struct TConfigCase {
    const char *Name;
    std::optional<std::string> Text;
    const char *Json;  // config_size's value
    const char *Page;  // part of the Config.txt section
};

void PrintTo(const TConfigCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class ReportConfig : public ::testing::TestWithParam<TConfigCase> {};

// A configuration whose text is not kept is still named by its size and
// SHA-256, never shown as none.
TEST_P(ReportConfig, NamesTheConfigurationWhetherOrNotItsTextIsKept)
{
    TCheckStats stats;
    const TLimits limits = ParseLimits("*,missing,,0\n", "Limits.csv");
    const TVerdict verdict = Judge(stats, limits);
    TCheckRun run;
    run.Info.ConfigText = GetParam().Text;
    SummarizeConfig(run.Info);
    const TCheckReport report{run, stats, limits, verdict};
    const std::string json = ReportJson(report);
    EXPECT_NE(json.find(std::string("\"config_size\": ") + GetParam().Json + ","), std::string::npos);
    if (run.Info.ConfigSize) {
        EXPECT_NE(json.find("\"config_sha256\": \"" + run.Info.ConfigSha256 + "\""), std::string::npos);
    }
    const std::string html = ReportHtml(report);
    EXPECT_NE(html.find(GetParam().Page), std::string::npos) << html.substr(html.find("<h2>Config.txt"));
    if (run.Info.ConfigSize && !run.Info.ConfigText) {
        EXPECT_NE(html.find(run.Info.ConfigSha256), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Configs, ReportConfig,
    ::testing::Values(TConfigCase{"None", std::nullopt, "null", "<p>None was passed.</p>"},
                      TConfigCase{"Kept", "rate 20\n", "8", "<pre>rate 20\n</pre>"},
                      TConfigCase{"Large", std::string(70000, '#'), "70000", "<p>70000 bytes, SHA-256 "},
                      TConfigCase{"NotUtf8", "rate 20 # \xdc\n", "12", "<p>12 bytes, SHA-256 "}),
    [](const auto &info) { return std::string(info.param.Name); });

TEST_F(Report, PageEscapesEveryTextFromOutside)
{
    run.Info.Library.Path = "/tmp/<b>lib</b>/libZav.so";
    const std::string html = ReportHtml(Made());
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_EQ(html.find("<b>lib"), std::string::npos);
    EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt; &amp; &lt;img src=x onerror=alert(2)&gt;"),
              std::string::npos);
    // Self-contained: nothing is fetched.
    EXPECT_EQ(html.find("http"), std::string::npos);
    EXPECT_EQ(html.find("src="), html.find("src=x"));
}

TEST_F(Report, ThreeFilesWithOneStem)
{
    TScratchDirectory scratch("zav-report-");
    WriteReport(scratch.Path() / "unit7", Made());
    for (const char *name : {"unit7.html", "unit7.csv", "unit7.json"})
        EXPECT_GT(fs::file_size(scratch.Path() / name), 1000u) << name;
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.Path()), fs::directory_iterator()), 3);
    EXPECT_EQ(ReadAll(scratch.Path() / "unit7.csv"), ReportCsv(Made()));
}

// Counts are whole numbers in every file, however large: 100000 blocks, not
// 1e+05.
TEST(ReportNumbers, CountsAreWholeNumbersEverywhere)
{
    TCheckStats stats;
    for (int k = 0; k < 100000; ++k) stats.Add(k * 0.05, nullptr, 0, true);
    stats.Stream().AddUncounted(3000000);
    const TLimits limits = ParseLimits("*,missing,,0\n*,blocks,200000,\nstream,uncounted,,1000000\n", "x");
    const TVerdict verdict = Judge(stats, limits);
    TCheckRun run;
    const TCheckReport report{run, stats, limits, verdict};
    const std::string csv = ReportCsv(report), json = ReportJson(report), html = ReportHtml(report);
    EXPECT_EQ(OwnColumns(Lines(csv)[1]), "0,fail,100000,100000,0,,,,,,,missing>0;blocks<200000");
    EXPECT_NE(json.find("\"blocks\": 100000, \"missing\": 100000,"), std::string::npos);
    EXPECT_NE(json.find("\"uncounted\": 3000000"), std::string::npos);
    EXPECT_NE(json.find("\"measured\": 100000}"), std::string::npos);
    EXPECT_NE(html.find("<td>100000</td>"), std::string::npos);
    EXPECT_NE(html.find("<td class=\"bad\">3000000</td>"), std::string::npos);
    EXPECT_NE(html.find("measured 100000, line 1"), std::string::npos);
    for (const std::string *text : {&csv, &json, &html}) EXPECT_EQ(text->find("e+0"), std::string::npos) << *text;
}

// A figure beyond a double is infinite, which each file says in its way:
// "inf" in the .csv (pandas reads it), a number too large for a double in
// the .json (which has none), and "∞" on the page; never "no value".
TEST(ReportNumbers, InfiniteFiguresAreWrittenAsInfinite)
{
    TCheckStats stats;
    std::vector<double> values(128, 1.0);
    const double times[] = {-1.7e308, 1.7e308};
    for (int k = 0; k < 2; ++k) {
        values[0] = k ? -1e308 : 1e308;
        stats.Add(times[k], values.data(), values.size(), false);
    }
    ASSERT_EQ(stats.Channel(0).Pp(), INFINITY);
    ASSERT_EQ(stats.Channel(1).StuckSeconds(), INFINITY);
    const TLimits limits = ParseLimits("0,pp,,1\n", "x");
    const TVerdict verdict = Judge(stats, limits);
    TCheckRun run;
    const TCheckReport report{run, stats, limits, verdict};
    const auto csv = Lines(ReportCsv(report));
    EXPECT_EQ(OwnColumns(csv[1]), "0,fail,2,0,0,0,1.4142135623730951e+308,-1e+308,1e+308,inf,0,pp>1");
    EXPECT_EQ(OwnColumns(csv[2]), "1,unchecked,2,0,0,1,0,1,1,0,inf,");
    const std::string json = ReportJson(report);
    EXPECT_NE(json.find("\"pp\": 1e999, \"stuck_s\": 0,"), std::string::npos);
    EXPECT_NE(json.find("\"pp\": 0, \"stuck_s\": 1e999,"), std::string::npos);
    EXPECT_NE(json.find("\"measured\": 1e999}"), std::string::npos);
    EXPECT_NE(json.find("\"gap_s\": 1e999"), std::string::npos);
    const std::string html = ReportHtml(report);
    EXPECT_NE(html.find("<td class=\"bad\">\xE2\x88\x9E</td>"), std::string::npos);
    EXPECT_NE(html.find("measured \xE2\x88\x9E, line 1"), std::string::npos);
}

// The page declares UTF-8: bytes from outside that are not UTF-8 (a file
// name from another system) become replacement marks; UTF-8 stays.
TEST_F(Report, PageHoldsOnlyUtf8)
{
    run.Source = "run-\xFF\xFE-\xC3\xA9\xE2\x82.csv";
    run.Info.Library.Path = "/opt/\x80lib/libZav.so";
    run.Info.ConfigText = "rate 20 # \xC0\xAF caf\xC3\xA9\n";
    const std::string html = ReportHtml(Made());
    EXPECT_TRUE(IsUtf8(html));
    EXPECT_NE(html.find("run-&#xFFFD;&#xFFFD;-\xC3\xA9&#xFFFD;&#xFFFD;.csv"), std::string::npos);
    EXPECT_NE(html.find("/opt/&#xFFFD;lib/"), std::string::npos);
    EXPECT_NE(html.find("# &#xFFFD;&#xFFFD; caf\xC3\xA9"), std::string::npos);
}

// Pass and fail in the check window's colour-blind-safe pair, and a failure
// marked with a cross beside its colour.
TEST_F(Report, PageUsesTheWindowsColoursAndTheMark)
{
    const std::string html = ReportHtml(Made());
    EXPECT_NE(html.find(".pass { background: #9cd0f0;"), std::string::npos);
    EXPECT_NE(html.find(".fail { background: #f2a945;"), std::string::npos);
    EXPECT_NE(html.find(".fail::before, td.bad::before { content: \"\\00D7"), std::string::npos);
    for (const char *red : {"#c8e6c9", "#ef9a9a", "#ffcdd2", "#1b5e20", "#b71c1c"})
        EXPECT_EQ(html.find(red), std::string::npos) << red;
}

std::vector<std::string> Temporaries(const fs::path &Folder)
{
    std::vector<std::string> found;
    for (const auto &entry : fs::directory_iterator(Folder))
        if (entry.path().extension() == ".tmp") found.push_back(entry.path().filename().string());
    return found;
}

// Two checks given one report name at once both write it; neither fails on
// the other's temporaries, and each file is whole, of one run or the other.
TEST_F(Report, TwoChecksWritingOneNameAtOnceBothSucceedAndLeaveOneRun)
{
    TScratchDirectory scratch("zav-report-");
    TCheckRun other = run;
    other.Source = "run.npy";
    const TCheckReport reports[] = {Made(), {other, stats, limits, verdict}};
    std::string failures[2];
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w) {
        writers.emplace_back([&, w] {
            try {
                for (int i = 0; i < 40; ++i) WriteReport(scratch.Path() / "unit7", reports[w]);
            } catch (const std::exception &error) {
                failures[w] = error.what();
            }
        });
    }
    for (auto &writer : writers) writer.join();
    EXPECT_EQ(failures[0], "");
    EXPECT_EQ(failures[1], "");
    const std::string csv = ReadAll(scratch.Path() / "unit7.csv");
    EXPECT_EQ(csv, ReportCsv(reports[0]));
    // The three files hold one run, whichever wrote last.
    const std::string json = ReadAll(scratch.Path() / "unit7.json"), html = ReadAll(scratch.Path() / "unit7.html");
    EXPECT_TRUE((json == ReportJson(reports[0]) && html == ReportHtml(reports[0])) ||
                (json == ReportJson(reports[1]) && html == ReportHtml(reports[1])));
    EXPECT_TRUE(Temporaries(scratch.Path()).empty());
}

// How the last of the three files fails to be written.
struct TThirdFileCase {
    const char *Name;
    // Makes the write of Html (the third file) fail; returns what undoes it,
    // or nullptr when this system cannot do it.
    std::function<std::function<void()>(const fs::path &Html, std::size_t Fits)> Break;
};

void PrintTo(const TThirdFileCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class ReportThirdFileTest : public Report, public ::testing::WithParamInterface<TThirdFileCase> {};

// A failure of the third file leaves all three of the earlier report as
// they were (never two runs side by side), no temporary behind, and says
// which stayed.
TEST_P(ReportThirdFileTest, LeavesTheEarlierThreeAsTheyWere)
{
    TScratchDirectory scratch("zav-report-");
    const fs::path stem = scratch.Path() / "unit7";
    TCheckRun earlierRun = run;
    earlierRun.Source = "earlier.npy";
    const TCheckReport earlier{earlierRun, stats, limits, verdict};
    const TCheckReport now = Made();
    WriteReport(stem, earlier);
    const std::size_t fits = std::max(ReportCsv(now).size(), ReportJson(now).size());
    ASSERT_GT(ReportHtml(now).size(), fits) << "the page must be the largest of the three here";
    const auto undo = GetParam().Break(fs::path(stem) += ".html", fits);
    if (!undo) GTEST_SKIP() << "this system cannot make that failure";
    std::string said;
    try {
        WriteReport(stem, now);
    } catch (const ERecordFileError &error) {
        said = error.what();
    }
    undo();
    ASSERT_NE(said, "") << "written in spite of the failure";
    const std::string stayed = Utf8(fs::path(stem) += ".csv") + ", " + Utf8(fs::path(stem) += ".json") + " and " +
                               Utf8(fs::path(stem) += ".html") + " stayed as they were";
    EXPECT_NE(said.find(stayed), std::string::npos) << said;
    EXPECT_EQ(ReadAll(fs::path(stem) += ".csv"), ReportCsv(earlier));
    EXPECT_EQ(ReadAll(fs::path(stem) += ".json"), ReportJson(earlier));
    EXPECT_TRUE(Temporaries(scratch.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ReportThirdFileTest,
    ::testing::Values(
        TThirdFileCase{"FolderInItsPlace",
                       [](const fs::path &Html, std::size_t) -> std::function<void()> {
                           fs::remove(Html);
                           fs::create_directory(Html);
                           return [] {};
                       }},
        // A full medium: the system refuses the page past the size the
        // other two fit in.
        TThirdFileCase{"NoRoomForThePage", [](const fs::path &, std::size_t Fits) -> std::function<void()> {
#if defined(_WIN32)
                           (void)Fits;
                           return nullptr;
#else
                           rlimit previous{};
                           if (getrlimit(RLIMIT_FSIZE, &previous) != 0) return nullptr;
                           const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
                           rlimit limited = previous;
                           limited.rlim_cur = Fits;
                           if (setrlimit(RLIMIT_FSIZE, &limited) != 0) return nullptr;
                           return [previous, oldHandler] {
                               setrlimit(RLIMIT_FSIZE, &previous);
                               std::signal(SIGXFSZ, oldHandler);
                           };
#endif
                       }}),
    [](const auto &info) { return std::string(info.param.Name); });

#if !defined(_WIN32)
// The page in a real browser: headless Chromium renders it to a picture and
// prints it to PDF on A4. A page that does not render, renders blank, or
// loses its colours fails.
TEST_F(Report, RendersInHeadlessChromiumToPictureAndA4Pdf)
{
    const auto browser = HeadlessChromium();
    if (!browser) GTEST_SKIP() << "neither chromium nor chromium-headless-shell is installed";
    ASSERT_TRUE(OnPath("convert")) << "ImageMagick is needed to look at the picture";
    TScratchDirectory scratch("zav-report-render-");
    WriteReport(scratch.Path() / "report", Made());
    const fs::path page = scratch.Path() / "report.html", png = scratch.Path() / "report.png",
                   pdf = scratch.Path() / "report.pdf", profile = scratch.Path() / "profile";
    ASSERT_TRUE(RunChromium(*browser, page, "--window-size=800,1400 --screenshot='" + png.string() + "'", profile));
    ASSERT_TRUE(RunChromium(*browser, page, "--no-pdf-header-footer --print-to-pdf='" + pdf.string() + "'", profile));
    ASSERT_TRUE(fs::exists(png) && fs::file_size(png) > 10000) << "no picture";
    ASSERT_TRUE(fs::exists(pdf) && fs::file_size(pdf) > 10000) << "no PDF";

    const std::string document = ReadAll(pdf);
    EXPECT_EQ(document.substr(0, 5), "%PDF-");
    // A4 is 595 x 842 points.
    EXPECT_NE(document.find("/MediaBox [0 0 594.95996 841.91998]"), std::string::npos);

    // The fail banner's and the channel map's colours are on the picture.
    const fs::path histogram = scratch.Path() / "colours.txt";
    ASSERT_EQ(std::system(("convert '" + png.string() + "' -format %c histogram:info:'" + histogram.string() + "'")
                              .c_str()), 0);
    const std::string colours = ReadAll(histogram);
    for (const char *colour : {"#F2A945", "#9CD0F0", "#E0E0E0"})
        EXPECT_NE(colours.find(colour), std::string::npos) << colour << " missing from the rendered page";
}
#endif

} // namespace
