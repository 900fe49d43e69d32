/*
 * Reads a recording's .json back into a TSidecar and refuses a text that cannot be a recording's.
 * ReadSidecar loads the file and hands its text to ParseSidecar, which first checks the channels
 * and columns, then takes the fields one by one. Two kinds of helper do this: NumberOf, StringOf
 * and TimeOf give nullopt for a field that is missing or of another type, while Count throws
 * through Refuse. Which helper a field uses therefore decides whether a bad value is tolerated or
 * ends the reading.
 */
#include "recording/SidecarReader.h"

#include "files/RecordSink.h"
#include "recording/RecordFormat.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

using nlohmann::json;

// What a .json of a recording must not say, and never does when the
// recorder or the repair wrote it: the file is then taken for another's.
[[noreturn]] void Refuse(const std::string &Source, const std::string &What)
{
    throw ERecordFileError(Source + ": not a recording's .json (" + What + ")");
}

// The pointer leads into Object and is good only as long as Object lives. A key holding null gives
// a pointer to that null; nullptr means that the key is missing.
const json *Member(const json &Object, const char *Key)
{
    const auto found = Object.find(Key);
    return found == Object.end() ? nullptr : &*found;
}

std::optional<double> NumberOf(const json &Object, const char *Key)
{
    const json *value = Member(Object, Key);
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

std::optional<std::string> StringOf(const json &Object, const char *Key)
{
    const json *value = Member(Object, Key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// "2026-12-15T10:15:00.250Z", as IsoUtc writes it.
std::optional<std::chrono::system_clock::time_point> TimeOf(const json &Object, const char *Key)
{
    const auto text = StringOf(Object, Key);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    char z = 0;
    // All eight fields must be read, the last being the letter after the milliseconds, so a time
    // without its Z gives nullopt.
    if (!text || std::sscanf(text->c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c", &y, &mo, &d, &h, &mi, &s, &ms, &z) != 8 ||
        z != 'Z')
        return std::nullopt;
    using namespace std::chrono;
    const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // Refuses days the calendar does not have, such as 2026-02-30, which the pattern alone lets
    // through.
    if (!date.ok()) return std::nullopt;
    return time_point_cast<system_clock::duration>(sys_days{date} + hours{h} + minutes{mi} + seconds{s} +
                                                   milliseconds{ms});
}

// Beyond this a count in JSON is no longer exact as a double, and no data
// file holds that many rows: a count above it is a lie, not a recording's.
constexpr std::uint64_t LargestCount = std::uint64_t{1} << 53;

// A count: a whole number from 0 to LargestCount (12.0 is whole, as some
// writers put it). Null only where the field may be unknown.
std::optional<std::uint64_t> Count(const json &Object, const char *Key, const std::string &Source, bool MayBeNull)
{
    const json *value = Member(Object, Key);
    // Refuse does not return, so value can be used freely from here on.
    if (!value || (value->is_null() && !MayBeNull)) Refuse(Source, std::string("no ") + Key);
    if (value->is_null()) return std::nullopt;
    const auto wrong = [&] {
        Refuse(Source, std::string(Key) + " is " + value->dump() + ", not a count (a whole number from 0 to " +
                           std::to_string(LargestCount) + ")");
    };
    std::uint64_t count = 0;
    // The parser stores a whole number without a minus sign as unsigned; a negative one is of
    // another type and ends in the last branch.
    if (value->is_number_unsigned()) {
        count = value->get<std::uint64_t>();
    } else if (value->is_number_float()) {
        const double number = value->get<double>();
        // Written as !(number >= 0) so that NaN is refused too. The upper limit is checked before
        // the cast, because casting a double beyond the integer's range is undefined.
        if (!(number >= 0) || number != std::floor(number) || number > static_cast<double>(LargestCount)) wrong();
        count = static_cast<std::uint64_t>(number);
    } else {
        wrong();  // negative, a text, true...
    }
    // Needed for the unsigned branch, which has no limit of its own: 9007199254740993, one above
    // 2^53, is refused here.
    if (count > LargestCount) wrong();
    return count;
}

// The parser's own words without its tag ("[json.exception.parse_error.101] ").
std::string ParseFault(const json::parse_error &Error)
{
    const std::string text = Error.what();
    const std::size_t tag = text.find("] ");
    return tag == std::string::npos ? text : text.substr(tag + 2);
}

} // namespace

std::filesystem::path SidecarOf(const std::filesystem::path &Recording)
{
    std::filesystem::path file = Recording;
    // Appended, not put in place of the extension: run.csv gives run.csv.json.
    file += ".json";
    return file;
}

TSidecar ParseSidecar(const std::string &Text, const std::string &Source)
{
    json top;
    try {
        // Spaces after the closing brace, as WithReserve adds them, are whitespace to the parser
        // and do no harm.
        top = json::parse(Text);
    } catch (const json::parse_error &error) {
        Refuse(Source, "not JSON: " + ParseFault(error));
    }
    if (!top.is_object()) Refuse(Source, "not an object");

    // What every recording has: its 128 channels in its 130 columns.
    const json *channels = Member(top, "channels");
    if (!channels) Refuse(Source, "no channels");
    // The type is checked first because get would throw the JSON library's own exception on a
    // text. Compared as a double, 128.0 passes as well as 128.
    if (!channels->is_number() || channels->get<double>() != static_cast<double>(TRecordedBlock::MaxValues))
        Refuse(Source, "channels is " + channels->dump() + "; a recording has " +
                           std::to_string(TRecordedBlock::MaxValues));
    const json *columns = Member(top, "columns");
    if (!columns) Refuse(Source, "no columns");
    // Names and order must both match exactly.
    if (*columns != json(RecordColumnNames()))
        Refuse(Source, "its columns are not a recording's: block, t_s, ch0 to ch127");

    TSidecar sidecar;
    // The start is the one time that must be there; a null stopped_utc simply leaves Stopped
    // empty.
    const auto started = TimeOf(top, "started_utc");
    if (!started) Refuse(Source, "no started_utc");
    sidecar.Started = *started;
    sidecar.Stopped = TimeOf(top, "stopped_utc");
    if (const json *library = Member(top, "library"); library && library->is_object()) {
        sidecar.Info.Library.Path = StringOf(*library, "path").value_or("");
        if (const auto size = NumberOf(*library, "size"); size && *size >= 0)
            sidecar.Info.Library.Size = static_cast<std::uint64_t>(*size);
        sidecar.Info.Library.Modified = TimeOf(*library, "modified_utc");
    }
    // A missing rate becomes 0, not the 20.0 a new TRecordingInfo starts with.
    sidecar.Info.RateAsked = NumberOf(top, "rate_asked").value_or(0);
    sidecar.Info.ThresholdSent = NumberOf(top, "threshold_sent");
    sidecar.Info.ConfigText = StringOf(top, "config_text");
    // Count refuses a missing key, so it is asked only when the key is there; null is allowed and
    // leaves ConfigSize empty.
    if (Member(top, "config_size")) {
        sidecar.Info.ConfigSize = Count(top, "config_size", Source, true);
        sidecar.Info.ConfigSha256 = StringOf(top, "config_sha256").value_or("");
    }
    // With MayBeNull false, Count either returns a value or throws, so the dereference cannot meet
    // nullopt.
    sidecar.Counts.Written = *Count(top, "blocks_written", Source, false);
    // A repaired recording cannot know these (null).
    const auto dropped = Count(top, "blocks_dropped", Source, true);
    const auto shortBlocks = Count(top, "blocks_short", Source, true);
    sidecar.DroppedKnown = dropped.has_value();
    sidecar.ShortKnown = shortBlocks.has_value();
    // The 0 only fills the field; DroppedKnown and ShortKnown tell it from a count that really is
    // 0.
    sidecar.Counts.Dropped = dropped.value_or(0);
    sidecar.Counts.Short = shortBlocks.value_or(0);
    // Compared only when both counts are known. With 3 written and 1 dropped, 5 short is refused,
    // since 5 > 4. The sum cannot overflow, as Count keeps each part to at most 2^53.
    if (dropped && shortBlocks && sidecar.Counts.Short > sidecar.Counts.Written + sidecar.Counts.Dropped)
        Refuse(Source, "blocks_short " + std::to_string(sidecar.Counts.Short) + " is more than the " +
                           std::to_string(sidecar.Counts.Written + sidecar.Counts.Dropped) +
                           " blocks written and dropped");
    sidecar.EndedBy = StringOf(top, "ended_by");
    return sidecar;
}

TSidecar ReadSidecar(const std::filesystem::path &File)
{
    std::ifstream in(File, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    // Tests in, not text: an empty file sets the fail state of text only, and goes on to
    // ParseSidecar, which refuses it as not JSON.
    if (!in) throw ERecordFileError("Cannot read " + Utf8(File.filename()));
    return ParseSidecar(text.str(), Utf8(File.filename()));
}
