// The window program's arguments, good and bad, as both shells read them.
#include "window/ProgramOptions.h"

#include "tests/support/ParamNames.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// One row of the table. A row with options in Expected must be taken and read as exactly those; a
// row with nullopt must be refused with exactly the text in Line, which accepted rows leave empty
// and the test does not look at.
struct TOptionsCase {
    const char *Name;
    std::vector<std::string> Arguments;  // after the program's name
    std::optional<TProgramOptions> Expected;  // nullopt: refused
    const char *Line = "";  // the refusal's line
};

// Each accepted row names only the fields that differ from a default TProgramOptions, so it also
// checks that the other options stay as they were. Designated initialisers have to follow the
// order in which the fields are declared.
const TOptionsCase OptionsCases[] = {
    {"none given", {}, TProgramOptions{}},
    {"require serial", {"--require-serial"}, TProgramOptions{.RequireSerial = true}},
    {"results file", {"--results", "line-3.sqlite"}, TProgramOptions{.Results = "line-3.sqlite"}},
    {"results none", {"--results", "none"}, TProgramOptions{.Results = "none"}},
    {"help", {"--help"}, TProgramOptions{.Help = true}},
    {"help among others", {"--require-serial", "--help"}, TProgramOptions{.RequireSerial = true, .Help = true}},
    {"both, the last results counting",
     {"--results", "a", "--require-serial", "--results", "b"},
     TProgramOptions{.RequireSerial = true, .Results = "b"}},
    {"results with spaces and accents", {"--results", "Résultats ligne 2"},
     TProgramOptions{.Results = "Résultats ligne 2"}},
    {"results without a value", {"--results"}, std::nullopt, "--results needs a file name, or none to keep nothing"},
    {"results followed by an option", {"--results", "--require-serial"}, std::nullopt,
     "--results needs a file name, or none to keep nothing"},
    {"results empty", {"--results", ""}, std::nullopt, "--results needs a file name, not \"\""},
    {"an unknown option", {"--serial", "x"}, std::nullopt,
     "Unknown argument --serial (the window takes --require-serial and --results FILE|none)"},
    {"a stray word", {"results.sqlite"}, std::nullopt,
     "Unknown argument results.sqlite (the window takes --require-serial and --results FILE|none)"},
    {"an abbreviation", {"--require"}, std::nullopt,
     "Unknown argument --require (the window takes --require-serial and --results FILE|none)"},
};

class ProgramOptionsTest : public ::testing::TestWithParam<TOptionsCase> {};

TEST_P(ProgramOptionsTest, ReadsTheArgumentsOrRefusesWithOneLine)
{
    const TOptionsCase &c = GetParam();
    // The reader passes over the first element, the program's name: with no arguments after it the
    // options are the defaults, although any other stray word is refused.
    std::vector<std::string> arguments{"zavtestbed"};
    arguments.insert(arguments.end(), c.Arguments.begin(), c.Arguments.end());
    if (c.Expected) {
        EXPECT_EQ(ReadProgramOptions(arguments), *c.Expected);
        return;
    }
    try {
        ReadProgramOptions(arguments);
        // Reached only when nothing was thrown. An exception of another type is not caught below,
        // and gtest reports it as a failure.
        ADD_FAILURE() << "taken";
    } catch (const EProgramOptionsError &error) {
        // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
        EXPECT_STREQ(error.what(), c.Line);
    }
}

INSTANTIATE_TEST_SUITE_P(Arguments, ProgramOptionsTest, ::testing::ValuesIn(OptionsCases),
                         [](const ::testing::TestParamInfo<TOptionsCase> &Info) {
                             // gtest takes only letters, digits and underscores in a case's name,
                             // while the rows' names have spaces and commas.
                             return CaseName(Info.param.Name);
                         });

} // namespace
