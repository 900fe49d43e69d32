/*
 * Feeds limits text to ParseLimits and compares the resulting rules, or the exact error line, with
 * what is expected. Accepted input covers hand-written files, spreadsheet exports and a locale
 * with a decimal comma. Refused input comes from a table that pairs each faulty text with its full
 * message. The last tests go through ReadLimits and real files in a scratch directory, where a
 * path that can't be read has to end in the same error type as a bad line.
 */
#include "check/Limits.h"
#include "tests/support/ParamNames.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/ScopedDecimalSeparator.h"

#include <gtest/gtest.h>

#include <clocale>
#include <fstream>

namespace {

TEST(Limits, ReadsEveryFormOfARule)
{
    // The text starts with a byte order mark and mixes CRLF with LF. Header, comment and blank
    // line give no rules, which leaves six.
    const TLimits limits = ParseLimits("\xEF\xBB\xBF"
                                       "channels,statistic,min,max\r\n"
                                       "# a comment\n"
                                       "\n"
                                       "*,std,,0.05\n"
                                       "32-63,mean,-1.5,+2e3\n"
                                       " 7 , \"missing\" ,, 0 \n"
                                       "\"0-3\",STUCK_S,,2\n"
                                       "stream,rate,19.5,20.5\n"
                                       "Stream,gap_s,,0.2",
                                       "Limits.csv");
    ASSERT_EQ(limits.Rules.size(), 6u);
    const TLimitRule &all = limits.Rules[0];
    // Line numbers are those of the file, with header, comment and blank line counted, so that an
    // error points to the line an editor shows.
    EXPECT_EQ(all.Line, 4);
    EXPECT_EQ(all.First, 0);
    EXPECT_EQ(all.Last, 127);
    EXPECT_EQ(all.Statistic, TStatistic::Std);
    // An empty field means no bound, not a bound of 0.
    EXPECT_FALSE(all.Min);
    EXPECT_EQ(all.Max, 0.05);
    EXPECT_EQ(limits.Rules[1].First, 32);
    EXPECT_EQ(limits.Rules[1].Last, 63);
    EXPECT_EQ(limits.Rules[1].Min, -1.5);
    // A leading plus and an exponent are both allowed: +2e3 is 2000.
    EXPECT_EQ(limits.Rules[1].Max, 2000.0);
    EXPECT_EQ(limits.Rules[2].First, 7);
    EXPECT_EQ(limits.Rules[2].Last, 7);
    // Spaces are dropped outside the quotes as well, and a single channel becomes a range from 7
    // to 7.
    EXPECT_EQ(limits.Rules[2].Statistic, TStatistic::Missing);
    EXPECT_EQ(limits.Rules[2].Max, 0.0);
    // Statistic names are matched without regard to case.
    EXPECT_EQ(limits.Rules[3].Statistic, TStatistic::StuckS);
    EXPECT_EQ(limits.Rules[3].Last, 3);
    // A stream rule is marked by this flag; its statistics are a separate set from those of a
    // channel.
    EXPECT_TRUE(limits.Rules[4].Stream);
    EXPECT_EQ(limits.Rules[4].Statistic, TStatistic::Rate);
    EXPECT_EQ(limits.Rules[5].Statistic, TStatistic::GapS);
    // The last line has no line break and must still be read.
    EXPECT_EQ(limits.Rules[5].Line, 9);
}

// What a spreadsheet writes when it saves the file: every field quoted, a
// padded or quoted header, a decimal in quotes, a row left blank as commas.
struct TSpreadsheetCase {
    const char *Name;
    const char *Text;
    // The bounds expected, nullopt where the field is empty.
    std::optional<double> Min, Max;
};

// Each text holds exactly one std rule. In the row of blank commas, four lines go in and only the
// second counts: bare commas, padded commas and empty quotes are all skipped. Spaces inside quotes
// are trimmed too, so " 0.25 " reads as 0.25.
const TSpreadsheetCase SpreadsheetCases[] = {
    {"every field quoted", "\"0-31\",\"std\",\"\",\"0.5\"\n", std::nullopt, 0.5},
    {"quoted header", "\"channels\",\"statistic\",\"min\",\"max\"\r\n*,std,-1,2\r\n", -1.0, 2.0},
    {"padded header", " channels , statistic , min , max \n*,std,,2\n", std::nullopt, 2.0},
    {"header in capitals", "Channels,Statistic,Min,Max\n*,std,,2\n", std::nullopt, 2.0},
    {"blank rows as commas", ",,,\n*,std,,2\n , , , \n\"\",\"\",\"\",\"\"\n", std::nullopt, 2.0},
    {"quoted bounds with spaces", "*,std,\" 0.25 \", \"3\" \n", 0.25, 3.0},
    {"quote inside a quoted field", "\"0-31\",\"std\",,\"1\"\n", std::nullopt, 1.0},
};

void PrintTo(const TSpreadsheetCase &Case, std::ostream *Out) { *Out << Case.Name; }

class LimitsFromASpreadsheet : public ::testing::TestWithParam<TSpreadsheetCase> {};

TEST_P(LimitsFromASpreadsheet, ReadsAsTheOneRuleWritten)
{
    const TLimits limits = ParseLimits(GetParam().Text, "Limits.csv");
    // An assertion, since the lines below index the first rule. It also catches a header or blank
    // row taken for a rule.
    ASSERT_EQ(limits.Rules.size(), 1u);
    EXPECT_EQ(limits.Rules[0].Statistic, TStatistic::Std);
    EXPECT_EQ(limits.Rules[0].Min, GetParam().Min);
    EXPECT_EQ(limits.Rules[0].Max, GetParam().Max);
}

// The case names contain spaces, which gtest doesn't allow in a test name, hence CaseName.
INSTANTIATE_TEST_SUITE_P(Limits, LimitsFromASpreadsheet, ::testing::ValuesIn(SpreadsheetCases),
                         [](const auto &Info) { return CaseName(Info.param.Name); });

TEST(Limits, AnEmptyFileHasNoRules)
{
    EXPECT_TRUE(ParseLimits("", "x").Rules.empty());
    EXPECT_TRUE(ParseLimits("# nothing\n\n", "x").Rules.empty());
}

// A data file: '.' is the decimal separator whatever the user's locale says.
TEST(Limits, NumbersReadTheSameInAnyLocale)
{
    TScopedDecimalSeparator comma(',');
    // The C library's numeric locale too, which a strtod would follow.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // An empty name selects the locale of the environment. The previous name was copied into a
    // string first, because a later setlocale call may overwrite the buffer it returned.
    std::setlocale(LC_NUMERIC, "");
    // Restoring in a destructor also covers a throw from ParseLimits, so later tests don't inherit
    // the locale. The reference stays valid because previous is declared earlier and so destroyed
    // later.
    struct TRestore {
        const std::string &Name;
        ~TRestore() { std::setlocale(LC_NUMERIC, Name.c_str()); }
    } restore{previous};
    const TLimits limits = ParseLimits("*,mean,0.25,1.5\n", "x");
    EXPECT_EQ(limits.Rules[0].Min, 0.25);
    // The quotes keep 0,25 in one field. It is refused even while the comma is the user's decimal
    // separator.
    EXPECT_THROW(ParseLimits("*,mean,\"0,25\",1\n", "x"), ELimitsError);
}

struct TBadCase {
    const char *Name;
    const char *Text;
    const char *Message;  // the whole error line
};

const TBadCase BadCases[] = {
    {"unknown statistic", "# x\n*,sdt,,1\n", "Limits.csv, line 2: unknown statistic \"sdt\" (one of blocks, missing, "
                                              "infinite, mean, std, min, max, pp, stuck_s, "
                                              "corr_max, corr_with, bridge, bridge_with, std_z, mains_rms, mains_z, peak_hz, peak_rms, d_mean, r_std)"},
    {"stream statistic on a channel", "5,rate,1,2\n",
     "Limits.csv, line 1: \"rate\" is a statistic of the stream, not of a channel (one of blocks, missing, infinite, "
     "mean, std, min, max, pp, stuck_s, corr_max, corr_with, bridge, bridge_with, std_z, mains_rms, mains_z, peak_hz, peak_rms, d_mean, r_std)"},
    {"channel statistic on the stream", "stream,std,,1\n",
     "Limits.csv, line 1: \"std\" is a statistic of a channel, not of the stream (one of blocks, short, uncounted, "
     "rate, jitter_s, gap_s)"},
    {"channel above 127", "128,mean,,1\n", "Limits.csv, line 1: channel 128 is outside 0..127"},
    {"range past 127", "100-200,mean,,1\n", "Limits.csv, line 1: channel 200 is outside 0..127"},
    {"negative channel", "-1,mean,,1\n", "Limits.csv, line 1: channel -1 is outside 0..127"},
    {"backwards range", "63-32,mean,,1\n", "Limits.csv, line 1: the range 63-32 runs backwards"},
    {"channel not a number", "ch5,mean,,1\n",
     "Limits.csv, line 1: channels must be a channel, a range such as 32-63, * or stream, not \"ch5\""},
    {"empty channels", ",mean,,1\n",
     "Limits.csv, line 1: channels must be a channel, a range such as 32-63, * or stream, not \"\""},
    {"open range", "5-,mean,,1\n",
     "Limits.csv, line 1: channels must be a channel, a range such as 32-63, * or stream, not \"5-\""},
    {"min not a number", "*,mean,abc,1\n", "Limits.csv, line 1: min \"abc\" is not a number (write it with a '.')"},
    {"max not a number", "*,mean,0,1x\n", "Limits.csv, line 1: max \"1x\" is not a number (write it with a '.')"},
    {"nan bound", "*,mean,nan,\n",
     "Limits.csv, line 1: min \"nan\" is \"not a number\", which no value is below or above; leave the field empty "
     "for no bound"},
    {"infinite bound", "*,mean,,inf\n",
     "Limits.csv, line 1: max \"inf\" is infinite; leave the field empty for no bound"},
    {"minus infinite bound", "*,mean,-Infinity,\n",
     "Limits.csv, line 1: min \"-Infinity\" is infinite; leave the field empty for no bound"},
    {"hexadecimal bound", "*,mean,0x10,\n",
     "Limits.csv, line 1: min \"0x10\" is hexadecimal; write it in decimal, with a '.'"},
    {"bound beyond a double", "*,mean,,1e999\n",
     "Limits.csv, line 1: max \"1e999\" is beyond the range of a double"},
    {"decimal comma in quotes", "*,mean,\"3,5\",\n",
     "Limits.csv, line 1: min \"3,5\" has a comma; write it with a '.'"},
    {"quote not closed", "*,mean,\"3.5,\n", "Limits.csv, line 1: a quote is not closed"},
    {"text after a quoted field", "*,mean,\"3\".5,\n",
     "Limits.csv, line 1: text after the closing quote of a field"},
    {"double sign", "*,mean,+-1,\n", "Limits.csv, line 1: min \"+-1\" is not a number (write it with a '.')"},
    {"min above max", "\n\n*,std,2,1\n", "Limits.csv, line 3: min is above max"},
    {"three columns", "*,std,1\n", "Limits.csv, line 1: 4 columns (channels,statistic,min,max) expected, not 3"},
    {"five columns", "*,std,1,2,\n", "Limits.csv, line 1: 4 columns (channels,statistic,min,max) expected, not 5"},
    {"header not first", "*,std,,1\nchannels,statistic,min,max\n",
     "Limits.csv, line 2: channels must be a channel, a range such as 32-63, * or stream, not \"channels\""},
    {"bad line after good ones", "*,std,,1\n0,mean,,1\n0,mean,,1,\n",
     "Limits.csv, line 3: 4 columns (channels,statistic,min,max) expected, not 5"},
};

void PrintTo(const TBadCase &Case, std::ostream *Out) { *Out << Case.Name; }

class LimitsBadInput : public ::testing::TestWithParam<TBadCase> {};

TEST_P(LimitsBadInput, IsRefusedWithOneLineNamingFileLineAndFault)
{
    // Caught by hand rather than with EXPECT_THROW, because the whole message is compared. An
    // exception of another type leaves the test body and fails it.
    try {
        ParseLimits(GetParam().Text, "Limits.csv");
        // Reached only if the faulty text was accepted.
        FAIL() << "accepted";
    } catch (const ELimitsError &error) {
        EXPECT_EQ(std::string(error.what()), GetParam().Message);
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, LimitsBadInput, ::testing::ValuesIn(BadCases),
                         [](const auto &Info) { return CaseName(Info.param.Name); });

TEST(LimitsFile, IsReadWholeFromItsFile)
{
    TScratchDirectory scratch("zav-limits-");
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before it is read.
    std::ofstream(scratch.Path() / "Limits.csv") << "*,std,,1\n";
    // A bare file name is passed, so the test depends on the scratch directory being the current
    // one.
    const TLimits limits = ReadLimits(LimitsFileName);
    // The source is the name that error messages begin with.
    EXPECT_EQ(limits.Source, "Limits.csv");
    EXPECT_EQ(limits.Rules.size(), 1u);
}

TEST(LimitsFile, ThatIsMissingOrAFolderIsAnError)
{
    TScratchDirectory scratch("zav-limits-");
    try {
        // Nothing has been written to this scratch directory yet, so the file doesn't exist.
        ReadLimits("Limits.csv");
        FAIL() << "read";
    } catch (const ELimitsError &error) {
        EXPECT_EQ(std::string(error.what()), "Limits.csv: cannot be read");
    }
    // On some systems a folder can be opened like a file and only reading it fails, so a check of
    // the open alone would not be enough.
    std::filesystem::create_directory(scratch.Path() / "Folder.csv");
    EXPECT_THROW(ReadLimits("Folder.csv"), ELimitsError);
}

} // namespace
