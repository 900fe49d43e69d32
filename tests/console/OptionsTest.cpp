/*
 * Runs ReadOptions once for each row of a table, against the same four options, and checks what it
 * returns, the exit status it sets and the exact text on both output streams. The options write
 * into locals of the test body through references and lambdas, so each row starts from the same
 * defaults. For a row that goes on, those locals are joined into one string and compared with the
 * row's.
 */
#include "console/Options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Set is compared only where GoesOn is true; rows that end the program leave it empty.
struct TOptionCase {
    const char *Name;
    std::vector<std::string> Arguments;
    bool GoesOn;
    int Exit;
    std::string Out, Err;
    // What the options set, as "out|seconds|force|threshold".
    std::string Set = {};
};

class ReadOptionsCase : public ::testing::TestWithParam<TOptionCase> {};

// The lines, exit statuses and values every console program's options
// give, read by one table.
TEST_P(ReadOptionsCase, GivesTheDocumentedLinesAndStatus)
{
    const TOptionCase &c = GetParam();
    // The threshold alone starts with a visible default, which shows that an option not given
    // leaves its variable as it was: "None" expects "|-|-|.018".
    std::string out, threshold = ".018";
    std::optional<double> seconds;
    bool force = false;
    const TOption options[] = {
        TextOption("--out", out),
        SecondsOption([&](double Seconds) { seconds = Seconds; }),
        {"--force", nullptr, [&] { force = true; }},
        TextOption("--threshold", threshold),
    };
    std::vector<std::string> arguments{"prog"};
    arguments.insert(arguments.end(), c.Arguments.begin(), c.Arguments.end());

    // No row expects -1, so a call that leaves the status unset fails even in the rows that go on,
    // which expect 0.
    int exit = -1;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool goesOn = ReadOptions({"prog", "Usage: prog\n", "1.2"}, arguments, options, exit);
    // Both captures end before the first expectation, since GoogleTest prints its failures to
    // standard output and an open capture would swallow them.
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_EQ(goesOn, c.GoesOn);
    EXPECT_EQ(exit, c.Exit);
    EXPECT_EQ(printed, c.Out);
    EXPECT_EQ(errors, c.Err);
    if (c.GoesOn) {
        // std::to_string writes six decimals, so 2.5 reads back as "2.500000"; "-" stands for an
        // option that was not set.
        const std::string set =
            out + "|" + (seconds ? std::to_string(*seconds) : "-") + "|" + (force ? "f" : "-") + "|" + threshold;
        EXPECT_EQ(set, c.Set);
    }
}

// Arguments are taken from left to right, and the first one that ends the reading decides: "Help"
// never gets to --bogus, "Unknown" never to --help. An option that needs a value takes the next
// argument whatever it looks like, so "--out --force" sets the text to "--force" and leaves the
// flag off.
INSTANTIATE_TEST_SUITE_P(
    Options, ReadOptionsCase,
    ::testing::Values(
        TOptionCase{"None", {}, true, 0, "", "", "|-|-|.018"},
        TOptionCase{"Values", {"--out", "a.csv", "--seconds", "2.5", "--force"}, true, 0, "", "", "a.csv|2.500000|f|.018"},
        TOptionCase{"LaterWins", {"--out", "a.csv", "--out", "b.npy"}, true, 0, "", "", "b.npy|-|-|.018"},
        TOptionCase{"ValueThatLooksLikeAnOption", {"--threshold", "-1", "--out", "--force"}, true, 0, "", "",
                    "--force|-|-|-1"},
        TOptionCase{"Help", {"--out", "a.csv", "--help", "--bogus"}, false, 0, "Usage: prog\n", ""},
        TOptionCase{"ShortHelp", {"-h"}, false, 0, "Usage: prog\n", ""},
        TOptionCase{"Version", {"--version"}, false, 0, "prog 1.2\n", ""},
        TOptionCase{"Unknown", {"--bogus", "--help"}, false, 2, "", "prog: unknown option --bogus (try --help)\n"},
        TOptionCase{"NoAbbreviation", {"--thresh", "1"}, false, 2, "", "prog: unknown option --thresh (try --help)\n"},
        TOptionCase{"NoEqualsForm", {"--seconds=5"}, false, 2, "", "prog: unknown option --seconds=5 (try --help)\n"},
        TOptionCase{"Positional", {"a.csv"}, false, 2, "", "prog: unknown option a.csv (try --help)\n"},
        TOptionCase{"MissingValue", {"--force", "--out"}, false, 2, "", "prog: --out needs a value (try --help)\n"},
        TOptionCase{"RefusedValue", {"--seconds", "0"}, false, 2, "",
                    "prog: --seconds takes a positive number of seconds, not 0\n"},
        TOptionCase{"RefusedBeforeHelp", {"--seconds", "1e10", "--help"}, false, 2, "",
                    "prog: --seconds takes a positive number of seconds, not 1e10\n"}),
    [](const ::testing::TestParamInfo<TOptionCase> &Info) { return std::string(Info.param.Name); });

} // namespace
