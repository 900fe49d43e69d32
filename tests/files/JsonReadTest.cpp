// The report's figures beyond a double (1e999, -1e999) replaced for the
// JSON reader, and only where they are numbers.
#include "files/JsonRead.h"
#include "tests/support/ParamNames.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Replaced repeats Text where nothing may change.
struct TReplaceCase {
    const char *Name, *Text, *Replaced;
};

class ReplaceInfinitiesIn : public ::testing::TestWithParam<TReplaceCase> {};

TEST_P(ReplaceInfinitiesIn, ReplacesOnlyNumberTokens)
{
    // The minus sign belongs to the token: -1e999 becomes N, not -P.
    EXPECT_EQ(ReplaceInfinities(GetParam().Text, "P", "N"), GetParam().Replaced);
}

// The near misses fix the token's edges: 1e9990 and 21e999 both contain 1e999 but have a further
// digit after or before it, and 0.5e999 stays although it too is beyond a double. The backslash
// cases fix where a string ends: \" keeps it open, so the 1e999 that follows is still text, while
// in "a\\" the second backslash is used up by the first, the quote closes the string and the next
// 1e999 is a number. CaseName turns the spaced names into test names, in which GoogleTest allows
// no spaces.
INSTANTIATE_TEST_SUITE_P(
    Texts, ReplaceInfinitiesIn,
    ::testing::Values(
        TReplaceCase{"both signs", R"({"pp": 1e999, "min": -1e999})", R"({"pp": P, "min": N})"},
        TReplaceCase{"in arrays without spaces", "[1e999,-1e999,1e999]", "[P,N,P]"},
        TReplaceCase{"other numbers kept", "[1e99, 1e9990, 21e999, -1e998, 0.5e999]",
                     "[1e99, 1e9990, 21e999, -1e998, 0.5e999]"},
        TReplaceCase{"inside a string", R"({"serial": "1e999", "note": "-1e999 and 1e999", "pp": 1e999})",
                     R"({"serial": "1e999", "note": "-1e999 and 1e999", "pp": P})"},
        TReplaceCase{"after an escaped quote in a string", R"({"note": "say \"1e999\" 1e999", "x": -1e999})",
                     R"({"note": "say \"1e999\" 1e999", "x": N})"},
        TReplaceCase{"after an escaped backslash", R"({"note": "a\\", "x": 1e999})", R"({"note": "a\\", "x": P})"},
        // Python's json.dumps writes U+1E99 as \u1e99: its digits are no number.
        TReplaceCase{"in a unicode escape", R"({"serial": "\u1e999"})", R"({"serial": "\u1e999"})"},
        TReplaceCase{"a string left open", R"({"note": "1e999)", R"({"note": "1e999)"}),
    [](const ::testing::TestParamInfo<TReplaceCase> &Info) { return CaseName(Info.param.Name); });

} // namespace
