/*
 * Tests the text configuration parser and the status codes that carry a line number. Good texts go
 * through Parsed, which records a failure if the parser refuses them, and the resulting
 * configuration is checked by field or against another one with SameConfig. Bad texts form a
 * parameterized table of text and expected line number. Further tests feed the parser generated
 * bytes and a view that ends before its buffer does.
 */
#include "simulator/ConfigText.h"
#include "simulator/SimStatus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <ostream>
#include <limits>
#include <random>
#include <set>
#include <string>

using namespace std::string_literals;
using namespace ZavSim;

namespace {

// Uses EXPECT because gtest's ASSERT macros need a function returning void. After a refused text
// the caller therefore still goes on, with whatever configuration the result holds.
TSimConfig Parsed(const std::string &Text)
{
    TParseResult result = ParseConfigText(Text);
    EXPECT_TRUE(result.Ok) << "line " << result.Line << ": " << result.Message;
    return result.Config;
}

// Compares doubles exactly, so two texts count as equal only if they yield the very same values.
// Replay is not compared; the replay test checks its fields one by one. A new field in TSimConfig
// has to be added here, or differences in it go unnoticed.
bool SameConfig(const TSimConfig &A, const TSimConfig &B)
{
    for (int i = 0; i < SimChannelCount; ++i) {
        const TChannelSignal &a = A.Signals[i];
        const TChannelSignal &b = B.Signals[i];
        if (a.Offset != b.Offset || a.Amplitude != b.Amplitude || a.Period != b.Period
            || a.Phase != b.Phase || a.Noise != b.Noise)
            return false;
    }
    for (int i = 0; i < SimChannelCount; ++i)
        if (A.Hums[i].Amplitude != B.Hums[i].Amplitude || A.Hums[i].Hz != B.Hums[i].Hz
            || A.ShortedTo[i] != B.ShortedTo[i])
            return false;
    return A.OpenLeads == B.OpenLeads && A.RateMode == B.RateMode && A.Rate == B.Rate
        && A.BlockSize == B.BlockSize && A.Seed == B.Seed;
}

} // namespace

TEST(SimulatorConfig, DefaultsGiveEveryChannelItsOwnDisplayableSignal)
{
    const TSimConfig config = DefaultConfig();
    std::set<double> offsets;
    bool someNegative = false;
    for (const TChannelSignal &s : config.Signals) {
        offsets.insert(s.Offset);
        // Amplitude and noise added up give the farthest the signal is taken to stray from its
        // offset, so the two bounds below hold for the whole range and not just its middle.
        const double reach = std::abs(s.Amplitude) + s.Noise;
        EXPECT_GE(s.Offset - reach, -1000.0);
        EXPECT_LE(s.Offset + reach, 3000.0);
        EXPECT_GT(s.Period, 0.0);
        EXPECT_GT(s.Amplitude, 0.0);
        EXPECT_GT(s.Noise, 0.0);
        // Set only by a channel whose whole range lies below zero. With offset -50 and reach 10
        // the top is -40, which counts; with reach 60 it is 10, which does not.
        someNegative = someNegative || s.Offset + reach < 0;
    }
    // A set drops duplicates, so its size matches the channel count only if no two channels share
    // an offset.
    EXPECT_EQ(offsets.size(), static_cast<std::size_t>(SimChannelCount));
    EXPECT_TRUE(someNegative);
    EXPECT_TRUE(config.OpenLeads.none());
    EXPECT_EQ(config.RateMode, TRateMode::Host);
    EXPECT_EQ(config.BlockSize, 1024u);

    // Text without any statement is valid and leaves the defaults as they are.
    EXPECT_TRUE(SameConfig(Parsed(""), config));
    EXPECT_TRUE(SameConfig(Parsed("\n\n# nothing but a comment\n"), config));
}

TEST(SimulatorConfig, EachStatementSetsWhatItNames)
{
    // The lambdas below capture this by reference to show that channels a statement does not name
    // keep their default values.
    const TSimConfig defaults = DefaultConfig();
    struct TCase {
        std::string Text;
        std::function<void(const TSimConfig &)> Check;
    };
    // Each text is parsed on its own, starting from the defaults. Where a text has two statements
    // on the same setting, the later one wins. The largest accepted values stand here, such as
    // blocksize 16777216 and seed 18446744073709551615; the same numbers plus one are among the
    // refused lines further down.
    const TCase cases[] = {
        {"rate 5000", [](const TSimConfig &c) {
             EXPECT_EQ(c.RateMode, TRateMode::Fixed);
             EXPECT_EQ(c.Rate, 5000.0);
         }},
        {"rate +2.5e-1", [](const TSimConfig &c) { EXPECT_EQ(c.Rate, 0.25); }},
        {"RATE Max", [](const TSimConfig &c) { EXPECT_EQ(c.RateMode, TRateMode::FlatOut); }},
        {"rate 100\nrate host", [](const TSimConfig &c) { EXPECT_EQ(c.RateMode, TRateMode::Host); }},
        {"blocksize 0", [](const TSimConfig &c) { EXPECT_EQ(c.BlockSize, 0u); }},
        {"blocksize 1027", [](const TSimConfig &c) { EXPECT_EQ(c.BlockSize, 1027u); }},
        {"blocksize 16777216", [](const TSimConfig &c) { EXPECT_EQ(c.BlockSize, 16777216u); }},
        {"seed 18446744073709551615",
         [](const TSimConfig &c) { EXPECT_EQ(c.Seed, std::numeric_limits<std::uint64_t>::max()); }},
        {"channel 3 offset -12.5 amplitude 0 period 2 phase 90 noise 0",
         [&](const TSimConfig &c) {
             // Offset and amplitude may be negative or zero here, and the neighbours 2 and 4 are
             // checked to catch a range that is off by one.
             const TChannelSignal &s = c.Signals[3];
             EXPECT_EQ(s.Offset, -12.5);
             EXPECT_EQ(s.Amplitude, 0.0);
             EXPECT_EQ(s.Period, 2.0);
             EXPECT_EQ(s.Phase, 90.0);
             EXPECT_EQ(s.Noise, 0.0);
             EXPECT_EQ(c.Signals[2].Offset, defaults.Signals[2].Offset);
             EXPECT_EQ(c.Signals[4].Offset, defaults.Signals[4].Offset);
         }},
        {"channel 10-12,20,127 offset 7", [&](const TSimConfig &c) {
             // Goes through all channels, not only the named ones, so a list that spills over is
             // caught too. The range 10-12 includes both its ends.
             for (int i = 0; i < SimChannelCount; ++i) {
                 const bool named = (i >= 10 && i <= 12) || i == 20 || i == 127;
                 EXPECT_EQ(c.Signals[i].Offset, named ? 7.0 : defaults.Signals[i].Offset) << i;
             }
         }},
        {"channel all noise 0\nchannel 1 noise 2", [](const TSimConfig &c) {
             // The second line changes channel 1 alone; 0 and 127 show that "all" reached both
             // ends.
             EXPECT_EQ(c.Signals[0].Noise, 0.0);
             EXPECT_EQ(c.Signals[1].Noise, 2.0);
             EXPECT_EQ(c.Signals[127].Noise, 0.0);
         }},
        {"open 1 3-5\nclose 4", [](const TSimConfig &c) {
             // The first line opens 1, 3, 4 and 5; closing 4 leaves three.
             EXPECT_EQ(c.OpenLeads.count(), 3u);
             EXPECT_TRUE(c.OpenLeads[1] && c.OpenLeads[3] && c.OpenLeads[5]);
         }},
        {"open ALL\nclose 0-126", [](const TSimConfig &c) {
             // Closing 0-126 after opening everything leaves just the last channel.
             EXPECT_EQ(c.OpenLeads.count(), 1u);
             EXPECT_TRUE(c.OpenLeads[127]);
         }},
        {"hum 30,40-41 3 50\nhum 41 0.5 60", [](const TSimConfig &c) {
             EXPECT_EQ(c.Hums[30].Amplitude, 3.0);
             EXPECT_EQ(c.Hums[30].Hz, 50.0);
             // Channel 40 keeps the 50 Hz of the first line, while 41, named again, takes both
             // values of the second.
             EXPECT_EQ(c.Hums[40].Hz, 50.0);
             EXPECT_EQ(c.Hums[41].Amplitude, 0.5);
             EXPECT_EQ(c.Hums[41].Hz, 60.0);
             EXPECT_EQ(c.Hums[31].Amplitude, 0.0);
         }},
        {"short 20 21\nSHORT 20 22", [](const TSimConfig &c) {
             // The entry is stored under the second channel named and holds the first. Channel 20
             // may thus serve several others while its own entry stays NotShorted.
             EXPECT_EQ(c.ShortedTo[21], 20);
             EXPECT_EQ(c.ShortedTo[22], 20);
             EXPECT_EQ(c.ShortedTo[20], NotShorted);
             // Exactly two entries differ from NotShorted, so no other channel was touched.
             EXPECT_EQ(std::count(c.ShortedTo.begin(), c.ShortedTo.end(), NotShorted), SimChannelCount - 2);
         }},
    };
    for (const TCase &test : cases) {
        SCOPED_TRACE(test.Text);
        test.Check(Parsed(test.Text));
    }
}

TEST(SimulatorConfig, LineEndsBlanksCommentsAndByteOrderMarkDoNotMatter)
{
    // The reference the variants must equal: same statements, single blanks, no comments, no final
    // line end.
    const TSimConfig compact = Parsed("rate 50\nblocksize 1040\nchannel 2 offset 3\nopen 7");
    // The variants cover CRLF line ends, a leading byte order mark, tabs and repeated blanks, a
    // comment that starts right after a value with no blank between ("3#x"), and empty lines at
    // the end.
    const std::string variants[] = {
        "rate 50\r\nblocksize 1040\r\nchannel 2 offset 3\r\nopen 7\r\n",
        "\xEF\xBB\xBF# header\n\n  rate\t50   # trailing comment\n\tblocksize 1040\r\n\r\nchannel  2  offset  3#x\nopen 7",
        "rate 50\nblocksize 1040\nchannel 2 offset 3\nopen 7\n\n\n",
    };
    for (const std::string &text : variants) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(SameConfig(Parsed(text), compact));
    }
}

struct TBadLine {
    std::string Text;
    std::uint32_t Line;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of TBadLine.
// Without it a failing case would be shown as raw bytes of the struct.
void PrintTo(const TBadLine &Case, std::ostream *Out)
{
    *Out << testing::PrintToString(Case.Text) << " (line " << Case.Line << ")";
}

class SimulatorBadLine : public testing::TestWithParam<TBadLine> {};

// The message only has to be non-empty, so its wording can change without touching the table.
TEST_P(SimulatorBadLine, IsReportedWithItsNumber)
{
    const TParseResult result = ParseConfigText(GetParam().Text);
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.Line, GetParam().Line);
    EXPECT_FALSE(result.Message.empty());
}

// Texts with a NUL inside need the s suffix, as a plain literal would be cut at the first NUL on
// conversion to std::string. "rate 2\xFF" and "0" are separate literals because a hex escape would
// otherwise swallow the 0 as another digit. Where two short lines conflict, the later one is
// blamed.
INSTANTIATE_TEST_SUITE_P(Texts, SimulatorBadLine, testing::Values(
    TBadLine{"frobnicate 1", 1},
    TBadLine{"# fine\n\nrate", 3},
    TBadLine{"rate 20\r\nbogus\r\n", 2},
    TBadLine{"rate 20\nrate 30\nrate", 3},
    TBadLine{"rate 0", 1},
    TBadLine{"rate -5", 1},
    TBadLine{"rate inf", 1},
    TBadLine{"rate nan", 1},
    TBadLine{"rate 1e400", 1},
    TBadLine{"rate 0x10", 1},
    TBadLine{"rate +-5", 1},
    TBadLine{"rate 5 6", 1},
    TBadLine{"rate fast", 1},
    TBadLine{"blocksize 16777217", 1},
    TBadLine{"blocksize -1", 1},
    TBadLine{"blocksize 1.5", 1},
    TBadLine{"blocksize", 1},
    TBadLine{"seed 18446744073709551616", 1},
    TBadLine{"seed -1", 1},
    TBadLine{"channel 128 offset 1", 1},
    TBadLine{"channel 5-3 offset 1", 1},
    TBadLine{"channel 1,,2 offset 1", 1},
    TBadLine{"channel 1- offset 1", 1},
    TBadLine{"channel -1 offset 1", 1},
    TBadLine{"channel 1 offset", 1},
    TBadLine{"channel 1 offset 1 noise", 1},
    TBadLine{"channel 1 volume 3", 1},
    TBadLine{"channel 1 period 0", 1},
    TBadLine{"channel 1 noise -1", 1},
    TBadLine{"channel 1 offset nan", 1},
    TBadLine{"channel 1 offset 1e999", 1},
    TBadLine{"channel 1", 1},
    TBadLine{"open", 1},
    TBadLine{"open 200", 1},
    TBadLine{"close 1 x", 1},
    TBadLine{"rate 20\n\0"s, 2},
    TBadLine{"rate 2\xFF" "0", 1},
    TBadLine{"ra\0te 20"s, 1},
    TBadLine{"channel 1 offset +-5", 1},
    TBadLine{"channel 1 offset -+5", 1},
    TBadLine{"channel 1 offset ++5", 1},
    TBadLine{"channel 1 offset --5", 1},
    TBadLine{"channel 1 phase +", 1},
    TBadLine{"channel 1 phase -", 1},
    TBadLine{"hum 30 3", 1},
    TBadLine{"hum 30 3 0", 1},
    TBadLine{"hum 30 3 -50", 1},
    TBadLine{"hum 30 nan 50", 1},
    TBadLine{"hum 30 3 50 1", 1},
    TBadLine{"hum 128 3 50", 1},
    TBadLine{"short 20", 1},
    TBadLine{"short 20 20", 1},
    TBadLine{"short 20 128", 1},
    TBadLine{"short 20 21 22", 1},
    TBadLine{"short 20 21\nshort 21 22", 2},
    TBadLine{"short 20 21\nshort 22 20", 2},
    TBadLine{"replay", 1},
    TBadLine{"rate 5\nreplay # run.npy", 2},
    TBadLine{"replay \"\"", 1},
    TBadLine{"replay \"my run.npy\nloop\"", 1},
    TBadLine{"replay run.npy fast", 1},
    TBadLine{"replay run.npy rate recorded", 1},
    TBadLine{"replay run.npy loop once", 1},
    TBadLine{"replay run.npy rate rate", 1},
    TBadLine{"replay run.npy 20", 1},
    TBadLine{"replay \"run\x01.npy\"", 1},
    TBadLine{"replay \"run\"x.npy", 1},
    TBadLine{"replay " + std::string(MaxReplayNameSize + 1, 'a') + ".npy", 1}),
    [](const testing::TestParamInfo<TBadLine> &Info) {
        // The row number keeps names apart; the text's letters and digits
        // tell which row it is.
        std::string name = std::to_string(Info.index) + "_";
        // gtest allows only letters, digits and underscores in these names, so other characters
        // become underscores: "rate 0", at index 4, turns into "4_rate_0". The cast matters for
        // bytes such as 0xFF, since isalnum is undefined for negative values other than EOF.
        for (const char c : Info.param.Text.substr(0, 32))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(SimulatorConfig, ReplayNamesTheRecordingItsTimingAndWhetherItLoops)
{
    struct TCase {
        std::string Text;
        std::string File;
        TReplayTiming Timing;
        bool Loop;
        std::uint32_t Line;
    };
    // Timing and looping may come in either order, and default to recorded and once. Keywords
    // ignore case, but the file name keeps its own. Quotes let a name contain blanks and a #. A
    // later replay line replaces the earlier one completely: "second.csv" does not inherit the
    // loop of "first.npy", and Line is 3.
    const TCase cases[] = {
        {"replay run.npy", "run.npy", TReplayTiming::Recorded, false, 1},
        {"rate 50\nreplay runs/run.csv rate", "runs/run.csv", TReplayTiming::Rate, false, 2},
        {"REPLAY C:\\data\\run.NPY Loop RATE # comment", "C:\\data\\run.NPY", TReplayTiming::Rate, true, 1},
        {"replay run.npy once recorded", "run.npy", TReplayTiming::Recorded, false, 1},
        {"replay \"my run #2.npy\"\tloop", "my run #2.npy", TReplayTiming::Recorded, true, 1},
        {"\xEF\xBB\xBFreplay Messung_M\xC3\xA4rz.csv\r\n", "Messung_M\xC3\xA4rz.csv", TReplayTiming::Recorded, false, 1},
        {"replay first.npy loop\n\nreplay second.csv", "second.csv", TReplayTiming::Recorded, false, 3},
    };
    for (const TCase &test : cases) {
        SCOPED_TRACE(test.Text);
        const TSimConfig config = Parsed(test.Text);
        // Has to be an ASSERT, because the lines below dereference the optional.
        ASSERT_TRUE(config.Replay.has_value());
        EXPECT_EQ(config.Replay->File, test.File);
        EXPECT_EQ(config.Replay->Timing, test.Timing);
        EXPECT_EQ(config.Replay->Loop, test.Loop);
        EXPECT_EQ(config.Replay->Line, test.Line);
    }
    EXPECT_FALSE(Parsed("rate 5").Replay.has_value());
}

TEST(SimulatorConfig, NulAndInvalidUtf8InCommentsAreHarmless)
{
    // The s suffix keeps the NULs; without it the text would end inside the first comment and the
    // rate line would never be parsed. That line, placed between the comments, shows that parsing
    // goes on after the odd bytes.
    const std::string text = "# \0\xFF\xFE\xC3\x28 \xED\xA0\x80\n rate 50 # \x80\0\n#\0"s;
    const TSimConfig config = Parsed(text);
    EXPECT_EQ(config.RateMode, TRateMode::Fixed);
    EXPECT_EQ(config.Rate, 50.0);
}

TEST(SimulatorConfig, ArbitraryBytesAreEitherAcceptedOrBlamedOnAnExistingLine)
{
    // Fragments of valid lines mixed with hostile bytes: exercises the parser
    // well past the first word without relying on luck.
    const std::string pieces[] = {"rate ", "blocksize ", "channel ", "open ", "close ", "seed ", "all",
                                  "replay ", "\"", "loop", "once", "recorded", ".npy",
                                  "offset ", "noise ", "period ", "max", "1", "-", ",", "127", "0",
                                  "1e308", ".", "e", "#", "\n", "\r\n", " ", "\t", "\0"s, "\xFF",
                                  "\xC3", "9999999999999999999999"};
    // The fixed seed gives the same texts on each run with the same standard library, so a failure
    // can be repeated.
    std::mt19937 random(12345);
    // The distribution includes its upper bound, hence the minus one.
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(0, 40);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        // Every third round is built from raw random bytes, the others from the pieces above. Zero
        // to 40 items are joined, so the empty text can occur too.
        for (int k = length(random); k > 0; --k)
            text += (round % 3 == 0) ? std::string(1, static_cast<char>(byte(random))) : pieces[pick(random)];
        const TParseResult result = ParseConfigText(text);
        if (!result.Ok) {
            // A text has one line more than it has line feeds: "a\nb" has one line feed and two
            // lines. An error after a final line feed thus still falls within the range.
            const auto lines = static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n')) + 1;
            ASSERT_GE(result.Line, 1u) << testing::PrintToString(text);
            ASSERT_LE(result.Line, lines) << testing::PrintToString(text);
        }
    }
}

TEST(SimulatorConfig, OnlyTheBytesInTheViewAreRead)
{
    const std::string text = "rate 50\nbogus";
    // The first 8 bytes are "rate 50" and its line feed. No NUL follows the view, so a parser that
    // looked for one would run on into "bogus" and fail. The next check confirms that the full
    // text is indeed refused.
    EXPECT_TRUE(ParseConfigText(std::string_view(text).substr(0, 8)).Ok);
    EXPECT_FALSE(ParseConfigText(text).Ok);
}

TEST(SimulatorStatus, BadLineStatusShowsTheLineNumberInHexDigits)
{
    struct TCase {
        std::uint32_t Line;
        TZavStatus Status;
    };
    const TCase cases[] = {
        {1, 0x10000001},
        {42, 0x10000042},
        {1234567, 0x11234567},
        {9999999, 0x19999999},
        {10000000, 0x19999999},
        {std::numeric_limits<std::uint32_t>::max(), 0x19999999},
    };
    for (const TCase &test : cases) {
        EXPECT_EQ(BadLineStatus(test.Line), test.Status) << test.Line;
        // A recording that cannot be replayed: the same digits after a 2.
        EXPECT_EQ(BadReplayStatus(test.Line), test.Status + 0x10000000) << test.Line;
    }

    // The set would shrink if two codes were equal, so a new status should be added here and to
    // the expected size.
    const std::set<TZavStatus> codes = {StatusOk, StatusAlreadyRunning, StatusNullCallback, StatusBadRate,
                                        StatusNoThread, StatusNullText, StatusNoMemory, StatusStopping,
                                        BadLineStatus(1), BadReplayStatus(1)};
    EXPECT_EQ(codes.size(), 10u);
}
