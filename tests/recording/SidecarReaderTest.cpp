/*
 * Tests that ParseSidecar reads a recording's .json back into a TSidecar and refuses one that
 * contradicts itself. Recorded supplies one set of known values; SidecarJson turns it into text,
 * and WithField swaps a single value in that text to make a repaired or a false variant. The valid
 * cases compare the parsed fields with the known values whatever the layout, and the false ones
 * check the wording of the ERecordFileError. The literals in the case tables repeat Recorded's
 * numbers, so changing one means changing the other.
 */
#include "files/RecordSink.h"
#include "recording/RecordFormat.h"
#include "recording/Sidecar.h"
#include "recording/SidecarReader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace {

// A recording's .json as the recorder leaves it, with every field set.
TSidecar Recorded()
{
    TSidecar sidecar;
    sidecar.Info.Library.Path = "/opt/zav/libZav.so";
    sidecar.Info.Library.Size = 12345;
    sidecar.Info.RateAsked = 20;
    sidecar.Info.ThresholdSent = 0.018;
    sidecar.Info.ConfigText = std::string(70000, '#');  // over the limit: kept as size and digest
    // Has to run after ConfigText is set: it takes the size and digest from the text, then drops
    // the text for being too long.
    SummarizeConfig(sidecar.Info);
    // This start, 2026-12-15 at 10:00 UTC, is also spelled out in the hand-written texts further
    // down, which must parse to the same instant.
    sidecar.Started = std::chrono::sys_days{std::chrono::year{2026} / 12 / 15} + std::chrono::hours{10};
    sidecar.Stopped = sidecar.Started + std::chrono::seconds{10};
    sidecar.Counts.Written = 200;
    sidecar.Counts.Dropped = 3;
    // Must not exceed Written plus Dropped, here 203, or the reader refuses the text.
    sidecar.Counts.Short = 2;
    sidecar.EndedBy = "seconds elapsed";
    return sidecar;
}

// The writer's text with one top-level field's value replaced.
std::string WithField(const std::string &Json, const std::string &Name, const std::string &Value)
{
    // The newline and the two spaces tie the match to the top level's indent, so a field of the
    // same name nested deeper is passed over.
    const std::string key = "\n  \"" + Name + "\": ";
    std::string out = Json;
    // Name has to be a field the writer puts at the top level, with its value on one line; the
    // search result is used unchecked.
    const std::size_t from = out.find(key) + key.size();
    std::size_t end = out.find('\n', from);
    // Keeps the separating comma out of the replaced range; the last field has none. In
    // "blocks_written": 200, just the 200 is exchanged.
    if (out[end - 1] == ',') --end;
    return out.replace(from, end - from, Value);
}

// Builds the columns array from the program's own RecordColumnNames, so the hand-written layouts
// follow the real list. Separator goes between names, which lets a case choose its own white
// space.
std::string ColumnsJson(const char *Separator)
{
    std::string text;
    for (const std::string &name : RecordColumnNames()) text += (text.empty() ? "" : Separator) + ("\"" + name + "\"");
    return "[" + text + "]";
}

TEST(SidecarReader, ReadsBackWhatTheRecorderWrote)
{
    const TSidecar written = Recorded();
    // The reserve is added as in a recording's file, so the parser has to accept that padding as
    // well.
    const TSidecar read = ParseSidecar(WithReserve(SidecarJson(written)), "run.npy.json");
    EXPECT_EQ(read.Started, written.Started);
    EXPECT_EQ(read.Stopped, written.Stopped);
    EXPECT_EQ(read.Info.Library.Path, written.Info.Library.Path);
    EXPECT_EQ(read.Info.Library.Size, written.Info.Library.Size);
    EXPECT_EQ(read.Info.ThresholdSent, written.Info.ThresholdSent);
    // The 70000 characters were over the limit, so the text stays absent while its size and digest
    // make the round trip.
    EXPECT_FALSE(read.Info.ConfigText);
    EXPECT_EQ(read.Info.ConfigSize, 70000u);
    EXPECT_EQ(read.Info.ConfigSha256, written.Info.ConfigSha256);
    EXPECT_EQ(read.Counts.Written, 200u);
    EXPECT_EQ(read.Counts.Dropped, 3u);
    EXPECT_EQ(read.Counts.Short, 2u);
    EXPECT_TRUE(read.DroppedKnown && read.ShortKnown);
    EXPECT_EQ(read.EndedBy, "seconds elapsed");
}

// What the repair leaves: the counts it cannot know are null, and read as
// unknown rather than refused.
TEST(SidecarReader, ReadsTheUnknownCountsOfARepairedRecording)
{
    std::string json = SidecarJson(Recorded());
    // Turns both numbers into null and leaves blocks_written alone, which a repair can still
    // count.
    json = WithField(WithField(json, "blocks_dropped", "null"), "blocks_short", "null");
    const TSidecar read = ParseSidecar(WithField(json, "ended_by", "\"repaired\""), "run.csv.json");
    EXPECT_FALSE(read.DroppedKnown);
    EXPECT_FALSE(read.ShortKnown);
    EXPECT_EQ(read.Counts.Written, 200u);
    // And written again as it was.
    EXPECT_NE(SidecarJson(read).find("\"blocks_dropped\": null,\n  \"blocks_short\": null"), std::string::npos);
}

struct TValidCase {
    const char *Name;
    std::string Text;
    std::string EndedBy;
    std::optional<std::string> ConfigText;
};

// GoogleTest calls this to show the parameter in its messages; without it a failure would print
// the whole structure.
void PrintTo(const TValidCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class SidecarReaderValid : public ::testing::TestWithParam<TValidCase> {};

// Any valid JSON of the same fields reads, however a person or another
// program laid it out: key order, white space, every escape JSON has.
TEST_P(SidecarReaderValid, ReadsAnyLayoutOfTheSameFields)
{
    const TSidecar read = ParseSidecar(GetParam().Text, "run.csv.json");
    EXPECT_EQ(read.EndedBy, GetParam().EndedBy);
    EXPECT_EQ(read.Info.ConfigText, GetParam().ConfigText);
    EXPECT_EQ(read.Counts.Written, 200u);
    EXPECT_EQ(read.Counts.Dropped, 3u);
    EXPECT_EQ(read.Counts.Short, 2u);
    // One of the layouts writes this as 1.8e-2, which must give the very same double as 0.018.
    EXPECT_EQ(read.Info.ThresholdSent, 0.018);
    EXPECT_EQ(read.Started, Recorded().Started);
}

// Python's json.dump(meta, f, indent=4, sort_keys=True): keys sorted,
// anything beyond ASCII escaped (U+2028 as \u2028, an emoji as a surrogate
// pair), '/' escaped by some writers as \/, whole counts written as 200.0.
const std::string PythonResaved = R"({
    "blocks_dropped": 3,
    "blocks_short": 2.0,
    "blocks_written": 200,
    "channels": 128,
    "columns": )" + ColumnsJson(",\n        ") + R"(,
    "config_sha256": null,
    "config_size": null,
    "config_text": "# Messung \u00dc\u2028\nrate 20\n",
    "ended_by": "seconds elapsed \ud83d\ude00",
    "library": {
        "modified_utc": null,
        "path": "\/opt\/zav\/libZav.so",
        "size": 12345
    },
    "program_version": "1.0",
    "rate_asked": 20,
    "started_utc": "2026-12-15T10:00:00.000Z",
    "stopped_utc": "2026-12-15T10:00:10.000Z",
    "threshold_sent": 1.8e-2
})";

INSTANTIATE_TEST_SUITE_P(
    Layouts, SidecarReaderValid,
    ::testing::Values(
        TValidCase{"AsRecorded", WithReserve(SidecarJson(Recorded())), "seconds elapsed", std::nullopt},
        TValidCase{"PythonResaved", PythonResaved, "seconds elapsed \xf0\x9f\x98\x80",
                   "# Messung \xc3\x9c\xe2\x80\xa8\nrate 20\n"},
        TValidCase{"OneLineCrlfAndTabs",
                   "\t{\"ended_by\":\"a\\tb\\\"c\\\\\",\"blocks_short\":2,\"blocks_dropped\":3,\"blocks_written\":200,"
                   "\"channels\":128,\r\n\"columns\":" + ColumnsJson(",") +
                       ",\"started_utc\":\"2026-12-15T10:00:00.000Z\",\"threshold_sent\":0.018,"
                       "\"config_text\":\"\\u0001\\u007f\",\"extra\":{\"a\":[1,{}]}}\r\n",
                   "a\tb\"c\\", "\x01\x7f"}),
    [](const auto &info) { return std::string(info.param.Name); });

struct TLieCase {
    const char *Name;
    const char *Field;
    const char *Value;
    const char *Said;  // part of the line that refuses it
};

void PrintTo(const TLieCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class SidecarReaderLie : public ::testing::TestWithParam<TLieCase> {};

// A .json that says what no recording can be is refused, with one line
// naming the file and the field, rather than believed.
TEST_P(SidecarReaderLie, IsRefusedNamingTheField)
{
    // Starts from a text that parses, so the one planted value is the sole reason for a refusal.
    const std::string text = WithField(SidecarJson(Recorded()), GetParam().Field, GetParam().Value);
    try {
        ParseSidecar(text, "run.npy.json");
        ADD_FAILURE() << "accepted " << GetParam().Field << ": " << GetParam().Value;
    } catch (const ERecordFileError &error) {
        const std::string what = error.what();
        // Searching backwards from position 0 can match just at the start, so this checks that the
        // message begins with the file's name.
        EXPECT_EQ(what.rfind("run.npy.json: ", 0), 0u) << what;
        EXPECT_NE(what.find(GetParam().Said), std::string::npos) << what;
        EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
}

// ShortMoreThanDelivered is one past 200 written plus 3 dropped. WrittenPastExact is 2^53 + 1, the
// first whole number a double cannot hold, so reading it through a double would silently give
// another count. WrittenNull is refused although null is accepted for the dropped and short
// counts. The last four break the JSON itself: an unclosed string, an escape JSON does not have,
// half of a surrogate pair, and a byte that is not valid UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Fields, SidecarReaderLie,
    ::testing::Values(
        TLieCase{"Channels64", "channels", "64", "channels is 64; a recording has 128"},
        TLieCase{"ChannelsText", "channels", "\"128\"", "channels is \"128\""},
        TLieCase{"ColumnsShort", "columns", "[\"block\", \"t_s\", \"ch0\"]", "columns are not a recording's"},
        TLieCase{"ColumnsOther", "columns", "null", "columns are not a recording's"},
        TLieCase{"WrittenHuge", "blocks_written", "1e18", "blocks_written is 1e+18, not a count"},
        TLieCase{"WrittenPastExact", "blocks_written", "9007199254740993", "blocks_written is 9007199254740993"},
        TLieCase{"WrittenNegative", "blocks_written", "-1", "blocks_written is -1, not a count"},
        TLieCase{"WrittenFraction", "blocks_written", "2.5", "blocks_written is 2.5, not a count"},
        TLieCase{"WrittenText", "blocks_written", "\"200\"", "blocks_written is \"200\", not a count"},
        TLieCase{"WrittenNull", "blocks_written", "null", "no blocks_written"},
        TLieCase{"DroppedNegative", "blocks_dropped", "-3", "blocks_dropped is -3"},
        TLieCase{"DroppedNaNText", "blocks_dropped", "\"NaN\"", "blocks_dropped is \"NaN\""},
        TLieCase{"ShortMoreThanDelivered", "blocks_short", "204", "blocks_short 204 is more than the 203 blocks"},
        TLieCase{"ConfigSizeFraction", "config_size", "0.5", "config_size is 0.5"},
        TLieCase{"CutShort", "ended_by", "\"seconds", "not JSON"},
        TLieCase{"BadEscape", "ended_by", "\"\\x41\"", "not JSON"},
        TLieCase{"LoneSurrogate", "ended_by", "\"\\ud83d\"", "not JSON"},
        TLieCase{"RawLatin1", "ended_by", "\"\xdc\"", "not JSON"}),
    [](const auto &info) { return std::string(info.param.Name); });

} // namespace
