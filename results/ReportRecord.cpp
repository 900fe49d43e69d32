/*
 * Turns the text of a check's report into rows for three tables, or throws ENotAReport at the
 * first thing that does not fit. ReadReportRows parses the text, then goes from the top-level
 * fields through the stream to the channels, while Text and Number turn fields into SQL values and
 * Refuse ends the reading. The rows grow in a local value returned only at the end, so a caller
 * gets a whole check or an exception. The broken rules of stream and channels share one list,
 * filled by AddBroken.
 */
#include "results/ReportRecord.h"

#include "check/LiveCheck.h"
#include "check/Statistics.h"
#include "files/JsonRead.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <limits>

namespace {

using nlohmann::json;

// What stands for an infinity while the text is parsed: a string no report
// writes where a number belongs (a NUL first), so that a text field that
// holds one is refused rather than read as text.
constexpr std::string_view PlusInfinity("\"\\u0000+inf\"");
constexpr std::string_view MinusInfinity("\"\\u0000-inf\"");
// Built from a count and a character because a plain literal would end at its NUL. The parser
// turns the escape in PlusInfinity into exactly these bytes, so the two must change together.
const std::string PlusMark = std::string(1, '\0') + "+inf";
const std::string MinusMark = std::string(1, '\0') + "-inf";

// Being noreturn lets Number and OneOf end in a call to it without returning a value.
[[noreturn]] void Refuse(const std::string &Why)
{
    throw ENotAReport("not a check's report (" + Why + ")");
}

// An absent key gives nullptr, a key holding JSON null gives a pointer to that null, so callers
// test for both. The pointer leads into Object and is good only while Object lives.
const json *Field(const json &Object, const char *Key)
{
    const auto found = Object.find(Key);
    return found == Object.end() ? nullptr : &*found;
}

// A text field: NULL when null or absent (Required: refused then).
TSqlValue Text(const json &Object, const char *Key, bool Required = false)
{
    const json *value = Field(Object, Key);
    if (!value || value->is_null()) {
        if (Required) Refuse(std::string("no ") + Key);
        return {};
    }
    if (!value->is_string() || value->get_ref<const std::string &>() == PlusMark ||
        value->get_ref<const std::string &>() == MinusMark)
        Refuse(std::string(Key) + " is not text");
    const auto &text = value->get_ref<const std::string &>();
    // Without Required an empty string stays empty text and does not become NULL.
    if (Required && text.empty()) Refuse(std::string(Key) + " is empty");
    return text;
}

// A number field: an integer as written in plain digits, else a real
// (infinities kept); NULL when null or absent.
TSqlValue Number(const json &Object, const char *Key)
{
    const json *value = Field(Object, Key);
    if (!value || value->is_null()) return {};
    if (value->is_number_unsigned()) {
        // The parser holds integers without a minus sign as unsigned. One above the signed 64-bit
        // maximum, such as 9223372036854775808, would turn negative in the cast below, so it
        // becomes a real and may lose its last digits.
        if (value->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<double>(value->get<std::uint64_t>());
        return static_cast<std::int64_t>(value->get<std::uint64_t>());
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    if (value->is_number_float()) return value->get<double>();
    if (value->is_string() && value->get_ref<const std::string &>() == PlusMark)
        return std::numeric_limits<double>::infinity();
    if (value->is_string() && value->get_ref<const std::string &>() == MinusMark)
        return -std::numeric_limits<double>::infinity();
    Refuse(std::string(Key) + " is not a number");
}

// Refuses NULL and numbers as well as unlisted words. The result refers to the string inside
// Value, so Value must outlive it.
const std::string &OneOf(const TSqlValue &Value, const char *Key, std::initializer_list<std::string_view> Allowed)
{
    const auto *text = std::get_if<std::string>(&Value);
    if (text)
        for (const std::string_view allowed : Allowed)
            if (*text == allowed) return *text;
    Refuse(std::string(Key) + " is not one of its words");
}

// Whether a check that ended so covered what it was asked to: the endings
// of check/LiveCheck.h; one not known there never counts as complete.
bool CompleteEnding(const std::string &EndedBy)
{
    // An ending added to check/LiveCheck.h needs a place in this list too, or its checks are
    // stored with complete 0.
    for (const TCheckEnd &end : {CheckEnd::SecondsElapsed, CheckEnd::StoppedByOperator, CheckEnd::EndOfRecording,
                                 CheckEnd::Interrupted, CheckEnd::RecordingFailed, CheckEnd::RunStopped,
                                 CheckEnd::WindowClosed})
        if (EndedBy == end.Text) return end.Complete;
    return false;
}

// Gives integers and reals one type to compare in; NULL and text give nullopt.
std::optional<double> Real(const TSqlValue &Value)
{
    if (const auto *i = std::get_if<std::int64_t>(&Value)) return static_cast<double>(*i);
    if (const auto *d = std::get_if<double>(&Value)) return *d;
    return std::nullopt;
}

// Appends one row for each rule in Broken, with Channel repeated in each; an absent or null list
// adds nothing.
void AddBroken(std::vector<TSqlRow> &Rows, const json *Broken, TSqlValue Channel)
{
    if (!Broken || Broken->is_null()) return;
    if (!Broken->is_array()) Refuse("a list of broken rules that is not a list");
    for (const json &rule : *Broken) {
        if (!rule.is_object()) Refuse("a broken rule that is not an object");
        TSqlRow row;
        row.emplace_back("channel", Channel);
        row.emplace_back("statistic", Text(rule, "statistic", true));
        row.emplace_back("rule_line", Number(rule, "line"));
        TSqlValue min = Number(rule, "min"), max = Number(rule, "max"), measured = Number(rule, "measured");
        // The report says it in its text ("std<0.5"); the figures say the
        // same: below the rule's least, else above its most or no value.
        const auto low = Real(min), value = Real(measured);
        // With min 0.5, a measured 0.3 gives 1 and a measured 0.7 gives 0. A missing min or
        // measured value gives 0 too. This is worked out before the values are moved into the row.
        const bool below = low && value && *value < *low;
        row.emplace_back("min", std::move(min));
        row.emplace_back("max", std::move(max));
        row.emplace_back("measured", std::move(measured));
        row.emplace_back("below_min", std::int64_t{below});
        Rows.push_back(std::move(row));
    }
}

} // namespace

// ReadReportRows uses these names both as keys in a channel's entry and as column names, so a name
// has to match in the report and in the table.
std::vector<std::string> ChannelStatisticColumns()
{
    std::vector<std::string> columns;
    for (const TStatisticRow &row : Statistics)
        if (row.Kind == TStatisticKind::Channel) columns.emplace_back(row.Name);
    return columns;
}

TCheckRows ReadReportRows(std::string_view Json, const std::string &StoredUtc)
{
    json top;
    try {
        // JSON has no way to write an infinity, so the marks go in before parsing; Number turns
        // them back into infinities.
        top = json::parse(ReplaceInfinities(Json, PlusInfinity, MinusInfinity));
    } catch (const json::exception &) {
        Refuse("not JSON");
    }
    if (!top.is_object()) Refuse("not a JSON object");
    const json *channels = Field(top, "channels");
    if (!channels || !channels->is_array()) Refuse("no list of channels");
    if (!Field(top, "check_id")) Refuse("no check_id: written before checks had one");

    TCheckRows rows;
    TSqlRow &check = rows.Check;
    // Columns are bound in the order they are appended, so the order of the calls to take is the
    // column order of the checks row.
    const auto take = [&check](const char *Column, TSqlValue Value) { check.emplace_back(Column, std::move(Value)); };
    const TSqlValue id = Text(top, "check_id", true);
    // A required Text returns a string or throws, so this get cannot meet another type.
    rows.CheckId = std::get<std::string>(id);
    take("check_id", id);
    for (const char *key : {"serial", "part", "operator", "station", "note"}) take(key, Text(top, key));
    take("source", Text(top, "source", true));
    take("started_utc", Text(top, "started_utc", true));
    take("stopped_utc", Text(top, "stopped_utc", true));
    take("seconds", Number(top, "seconds"));
    const TSqlValue verdict = Text(top, "verdict", true);
    // Called only for its refusal; the returned reference is not needed here.
    OneOf(verdict, "verdict", {"pass", "fail"});
    take("verdict", verdict);
    const TSqlValue endedBy = Text(top, "ended_by", true);
    // An ending that is not known is still stored as written, with complete 0.
    take("complete", std::int64_t{CompleteEnding(std::get<std::string>(endedBy))});
    take("ended_by", endedBy);
    take("missing", Text(top, "missing"));
    const json *notes = Field(top, "notes");
    if (notes && !notes->is_null() && !notes->is_array()) Refuse("notes is not a list");
    std::string noteLines;
    // A null value passes the check above and has no elements, so the loop does nothing for it.
    if (notes)
        for (const json &note : *notes) {
            if (!note.is_string()) Refuse("a note that is not text");
            // Notes are joined by line breaks into one text: "a" and "b" become two lines.
            noteLines += (noteLines.empty() ? "" : "\n") + note.get<std::string>();
        }
    take("notes", noteLines.empty() ? TSqlValue{} : TSqlValue{noteLines});
    take("limits_file", Text(top, "limits_file"));
    take("limits_sha256", Text(top, "limits_sha256"));
    take("mains_hz", Number(top, "mains_hz"));
    take("reference", Text(top, "reference"));
    take("program_version", Text(top, "program_version"));
    const json *library = Field(top, "library");
    if (library && !library->is_null() && !library->is_object()) Refuse("library is not an object");
    const json empty = json::object();
    // Without a library the empty object stands in, so the four library columns are still
    // appended, as NULL, and the row keeps the same columns for every report.
    const json &lib = library && library->is_object() ? *library : empty;
    take("library_path", Text(lib, "path"));
    take("library_size", Number(lib, "size"));
    take("library_modified_utc", Text(lib, "modified_utc"));
    take("library_sha256", Text(lib, "sha256"));
    take("threshold_sent", Number(top, "threshold_sent"));
    take("rate_asked", Number(top, "rate_asked"));
    take("config_sha256", Text(top, "config_sha256"));
    const json *stream = Field(top, "stream");
    if (!stream || !stream->is_object()) Refuse("no stream");
    const TSqlValue streamVerdict = Text(*stream, "verdict", true);
    OneOf(streamVerdict, "the stream's verdict", {"pass", "fail", "unchecked"});
    take("stream_verdict", streamVerdict);
    for (const TStatistic statistic : StatisticsIn<TColumns::Stream>) {
        const std::string name(StatisticName(statistic));
        take(RowOf(statistic).Name, Number(*stream, name.c_str()));
    }
    // The stream has no channel number, so its rules carry NULL there and come before those of the
    // channels.
    AddBroken(rows.BrokenRules, Field(*stream, "broken"), TSqlValue{});

    std::array<bool, ChannelCount> seen{};
    std::int64_t failed = 0;
    const std::vector<std::string> statistics = ChannelStatisticColumns();
    for (const json &entry : *channels) {
        const json *number = entry.is_object() ? Field(entry, "channel") : nullptr;
        // The order matters: the pointer is tested before it is read, and the range before the
        // number is used as an index into seen. A real such as 5.0 is refused, since it is not
        // held as an integer.
        if (!number || !number->is_number_integer() || *number < 0 || *number >= ChannelCount)
            Refuse("a channel without its number 0 to 127");
        const auto channel = number->get<int>();
        if (seen[static_cast<std::size_t>(channel)]) Refuse("channel " + std::to_string(channel) + " twice");
        seen[static_cast<std::size_t>(channel)] = true;
        TSqlRow row;
        row.emplace_back("channel", std::int64_t{channel});
        const TSqlValue channelVerdict = Text(entry, "verdict", true);
        // The comparison adds 1 for "fail" and 0 for "pass" or "unchecked".
        failed += OneOf(channelVerdict, "a channel's verdict", {"pass", "fail", "unchecked"}) == "fail";
        row.emplace_back("verdict", channelVerdict);
        for (const std::string &name : statistics) row.emplace_back(name, Number(entry, name.c_str()));
        rows.Channels.push_back(std::move(row));
        AddBroken(rows.BrokenRules, Field(entry, "broken"), std::int64_t{channel});
    }
    // Numbers out of range and repeated ones were refused above, so a full count means each
    // channel is there once. The rows keep the report's order, which need not be by number.
    if (rows.Channels.size() != static_cast<std::size_t>(ChannelCount)) Refuse("not every channel is there");
    // Counted from the channels' verdicts, so it can be appended only after the loop.
    take("channels_failed", failed);
    take("stored_utc", StoredUtc);
    return rows;
}
