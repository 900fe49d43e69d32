/*
 * Turns one finished check into three texts, a CSV, a JSON and an HTML page, and writes them side
 * by side under one stem. The three builders read the same report and take their columns from the
 * same constexpr lists, so a statistic added to a list shows up in each format without further
 * work. Helpers ahead of them settle how a figure is spelled: whole for counts, with full digits
 * in the data files and shortened on the page. The builders change nothing in the report and
 * return strings; WriteReport builds the three first and hands them over for writing in one call.
 */
#include "check/Report.h"

#include "check/Reference.h"
#include "check/ReportPictures.h"
#include "files/HtmlText.h"
#include "files/RecordSink.h"
#include "files/WholeFile.h"
#include "files/UtcTime.h"
#include "files/Json.h"
#include "numbers/ShortestText.h"

#include <array>
#include <charconv>
#include <span>
#include <cmath>
#include <vector>

#ifndef ZAV_VERSION
// Lets the code compile when the build passes no version; the JSON's program_version and the
// page's Program row then say "unknown".
#  define ZAV_VERSION "unknown"
#endif

namespace {

// The channel columns of the CSV and of the page's table, in order.
constexpr auto ChannelColumns = StatisticsIn<TColumns::Own>;
// In the CSV these come after the "broken" column, in the page they have a table of their own, and
// in the JSON they follow the Own statistics inside the same channel object.
constexpr auto ExtendedColumns = StatisticsIn<TColumns::Extended>;
// One figure for the whole stream, so they are read with 0 as the channel and left out of the
// per-channel loops.
constexpr auto StreamColumns = StatisticsIn<TColumns::Stream>;

// JSON has no infinity: a figure beyond a double (pp of +-1e308, a stuck
// run over such times) is written as a number too large for one, which
// Python and JavaScript read back as infinity; null stays "no value".
std::string Json(TStatistic Statistic, std::optional<double> Value)
{
    // JSON has no NaN either, so it is written like a missing value. This has to come first: the
    // lines below dereference Value.
    if (!Value || std::isnan(*Value)) return "null";
    // ParseReference swaps these two spellings for null before it parses, as its parser refuses
    // the overflow. A report whose mean or std is infinite for some channel therefore still parses
    // as JSON but is turned down as a reference, because that channel "has no mean" or "has no
    // std".
    if (std::isinf(*Value)) return *Value > 0 ? "1e999" : "-1e999";
    // Infinity and NaN have returned above, so both writers are handed finite figures here.
    return IsCount(Statistic) ? WholeText(*Value) : JsonNumber(*Value);
}

std::string Name(TStatistic Statistic)
{
    return std::string(StatisticName(Statistic));
}

double Duration(const TCheckRun &Run)
{
    // Seconds with their fraction: 1500 ms gives 1.5. The JSON writes the figure through
    // JsonNumber, the page through Shown with seven digits.
    return std::chrono::duration<double>(Run.Stopped - Run.Started).count();
}

bool Broke(const std::vector<TBrokenRule> &Broken, TStatistic Statistic)
{
    // Matches by statistic alone, whichever bound was broken. Two broken rules on one statistic
    // mark the same cell once, and a rule broken for want of a value marks a cell that is
    // otherwise empty.
    for (const TBrokenRule &rule : Broken)
        if (rule.Rule.Statistic == Statistic) return true;
    return false;
}

std::string RuleJson(const TLimitRule &Rule)
{
    // The bounds go through Json with the rule's statistic, so they are spelled like the figures
    // they are compared with: whole for a count, null for a bound that is not set.
    return "{\"line\": " + std::to_string(Rule.Line) + ", \"channels\": " + JsonString(Rule.Channels) +
           ", \"statistic\": " + JsonString(Name(Rule.Statistic)) + ", \"min\": " + Json(Rule.Statistic, Rule.Min) +
           ", \"max\": " + Json(Rule.Statistic, Rule.Max) + "}";
}

std::string BrokenJson(const std::vector<TBrokenRule> &Broken)
{
    // The opening bracket is already in the string, so a length above 1 means that an entry was
    // written and the next needs a comma. With nothing broken the result is "[]".
    std::string out = "[";
    for (const TBrokenRule &rule : Broken) {
        if (out.size() > 1) out += ", ";
        // "measured" is null when the rule broke because there was no value to compare; "text"
        // then still names the rule.
        out += "{\"text\": " + JsonString(BrokenText(rule)) + ", \"line\": " + std::to_string(rule.Rule.Line) +
               ", \"statistic\": " + JsonString(Name(rule.Rule.Statistic)) + ", \"min\": " + Json(rule.Rule.Statistic, rule.Rule.Min) +
               ", \"max\": " + Json(rule.Rule.Statistic, rule.Rule.Max) +
               ", \"measured\": " + Json(rule.Rule.Statistic, rule.Measured) + "}";
    }
    return out + "]";
}

// The stream's counts that could not be known, by name.
std::vector<TStatistic> UnknownCounts(const TCheckStats &Stats)
{
    // The one place that decides which counts are unknown. The JSON's "unknown" object, the notes
    // below the page's stream table and NoValueText all ask here, so they cannot disagree.
    std::vector<TStatistic> unknown;
    if (!Stats.Stream().ShortKnown()) unknown.push_back(TStatistic::Short);
    if (!Stats.Stream().UncountedKnown()) unknown.push_back(TStatistic::Uncounted);
    return unknown;
}

std::string UnknownWhy(const TCheckRun &Run)
{
    // The fallback keeps the sentence whole when the run gives no reason: "unknown: not known".
    // The JSON does without it and writes the reason as it stands, even when empty.
    return "unknown: " + (Run.Unknown.empty() ? std::string("not known") : Run.Unknown);
}

// The configuration passed: its text, or its size and SHA-256 when the text
// was not kept (over ConfigTextLimit, or not UTF-8).
std::string ConfigHtml(const TRecordingInfo &Info)
{
    // The order of the tests matters: a kept text wins, then a missing size means that no
    // configuration was passed, and what remains is one known by size and hash alone. The text is
    // escaped because it goes into the page as markup; pre keeps its line breaks.
    if (Info.ConfigText) return "<pre>" + Html(*Info.ConfigText) + "</pre>\n";
    if (!Info.ConfigSize) return "<p>None was passed.</p>\n";
    return "<p>" + std::to_string(*Info.ConfigSize) + " bytes, SHA-256 " + Html(Info.ConfigSha256) +
           "; its text is not kept (over " + std::to_string(ConfigTextLimit / 1024) + " KiB, or not UTF-8).</p>\n";
}

std::string LibraryText(const TLibraryFile &Library)
{
    // Without a path the size and time are not shown, even if set. The result is plain text; the
    // row that shows it does the escaping.
    if (Library.Path.empty()) return "unknown";
    std::string text = Library.Path;
    if (Library.Size) text += ", " + std::to_string(*Library.Size) + " bytes";
    if (Library.Modified) text += ", modified " + IsoUtc(*Library.Modified);
    return text;
}

// Pass and fail in the check window's colours (display/CheckGrid.h: blue
// and orange that read apart with red/green colour blindness), and a failure
// also marked with a cross, so that nothing depends on colour alone.
constexpr const char *Style = R"(<style>
@page { size: A4; margin: 14mm 12mm; }
* { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
body { font-family: "Liberation Sans", Arial, Helvetica, sans-serif; font-size: 10pt; color: #111; margin: 0 auto; max-width: 186mm; }
h1 { font-size: 16pt; margin: 0 0 4pt 0; }
h2 { font-size: 12pt; margin: 14pt 0 4pt 0; border-bottom: 1px solid #999; }
.verdict { font-size: 22pt; font-weight: bold; padding: 6pt 10pt; margin: 6pt 0; border-radius: 4pt; }
.verdict.pass { background: #9cd0f0; color: #000; }
.verdict.fail { background: #f2a945; color: #000; }
.verdict small { font-size: 10pt; font-weight: normal; color: #111; display: block; margin-top: 2pt; }
table { border-collapse: collapse; }
th, td { padding: 1pt 4pt; text-align: right; border-bottom: 1px solid #ddd; }
th { background: #eee; }
td.l, th.l { text-align: left; }
.map { display: flex; gap: 12pt; }
.map table td { width: 34pt; text-align: center; font-size: 8pt; border: 1px solid #fff; padding: 0; }
.map tr.g td { border-top: 4px solid #fff; }
.pass { background: #9cd0f0; color: #000; }
.fail { background: #f2a945; color: #000; font-weight: bold; }
.fail::before, td.bad::before { content: "\00D7\00A0"; }
.unchecked { background: #e0e0e0; color: #555; }
td.bad { background: #f2a945; color: #000; font-weight: bold; }
.stats { font-size: 8pt; width: 100%; }
.stats tr { break-inside: avoid; }
pre { font-size: 8pt; background: #f5f5f5; padding: 4pt; white-space: pre-wrap; word-break: break-all; }
.legend span { display: inline-block; padding: 0 6pt; margin-right: 6pt; }
.spectra { display: flex; flex-wrap: wrap; gap: 4pt; }
.spectra svg, svg.matrix { break-inside: avoid; }
p.note { font-weight: bold; }
</style>)";

// Seven significant digits, '.' whatever the locale: what a reader of the
// page compares; the .csv and .json keep every digit.
std::string Shown(std::optional<double> Value)
{
    if (!Value) return "";
    // Written as the UTF-8 bytes of the sign, which the page's charset line declares; to_chars
    // would spell it "inf".
    if (std::isinf(*Value)) return *Value > 0 ? "\xE2\x88\x9E" : "-\xE2\x88\x9E";  // U+221E
    char buffer[32];
    // to_chars writes no terminating zero, so the string is made from the start of the buffer and
    // the end pointer returned. Seven digits with sign, point and exponent, such as
    // -1.234568e-308, take 14 characters and fit in the 32. 1234567.89 becomes 1234568, and
    // 12345678.9 becomes 1.234568e+07.
    return std::string(buffer,
                       std::to_chars(buffer, buffer + sizeof buffer, *Value, std::chars_format::general, 7).ptr);
}

// A statistic on the page: counts whole, the rest as Shown.
std::string Shown(TStatistic Statistic, std::optional<double> Value)
{
    // Keeps a large count readable: 12345678 stays as it is, where the general form would give
    // 1.234568e+07. A missing or infinite count falls through to the other Shown, which has a
    // spelling for both.
    return Value && IsCount(Statistic) && std::isfinite(*Value) ? WholeText(*Value) : Shown(Value);
}

std::string Cell(TStatistic Statistic, std::optional<double> Value, bool Bad)
{
    // The class "bad" brings the colour and, through td.bad::before in Style, the cross, so a
    // failed cell without a value is still marked. Nothing is escaped, as Shown yields digits,
    // signs and the infinity sign.
    return std::string(Bad ? "<td class=\"bad\">" : "<td>") + Shown(Statistic, Value) + "</td>";
}

// A column's heading, with how the statistic is taken (and its unit) on
// hovering.
std::string Heading(TStatistic Statistic)
{
    const TStatisticRow &row = RowOf(Statistic);
    // An empty Unit means that the statistic has none and gets no brackets. The test reads the
    // first character, so Unit must never be a null pointer.
    const std::string unit = *row.Unit ? std::string(" (") + row.Unit + ")" : std::string();
    return "<th title=\"" + Html(row.How + unit) + "\">" + Name(Statistic) + "</th>";
}

std::string ChannelMap(const TVerdict &Verdict)
{
    std::string out = "<div class=\"map\">\n";
    // Four tables of 32 rows stand side by side, with channel numbers running down each: block 2,
    // row 5 is channel 2 * 32 + 5 = 69. The 4 and the 32 are written out and have to cover
    // ChannelCount exactly, here 128.
    for (int block = 0; block < 4; ++block) {
        out += "<table>";
        for (int row = 0; row < 32; ++row) {
            const int channel = block * 32 + row;
            // The verdict's name doubles as the CSS class, here and in the other tables. If a name
            // changes, the .pass, .fail and .unchecked rules in Style have to change with it, or
            // the cell loses its colour.
            const char *verdict = VerdictName(Verdict.Channels[static_cast<std::size_t>(channel)]);
            // Rows 8, 16 and 24 of a block get a wider gap above, which splits the column into
            // groups of eight; row 0 needs none.
            out += std::string(row % 8 == 0 && row > 0 ? "<tr class=\"g\">" : "<tr>") + "<td class=\"" + verdict +
                   "\" title=\"" + verdict + "\">" + std::to_string(channel) + "</td></tr>";
        }
        out += "</table>\n";
    }
    return out + "</div>\n";
}

} // namespace

const char *OverallText(const TVerdict &Verdict)
{
    return Verdict.Passed ? "PASS" : "FAIL";
}

std::string NoValueText(const TBrokenRule &Broken, const TCheckStats &Stats, const TCheckRun &Run)
{
    // A rule on a count that could not be known gets the run's reason, any other rule without a
    // figure the plain "no value". The text is not escaped; the page does that where it inserts
    // it.
    for (const TStatistic statistic : UnknownCounts(Stats))
        if (statistic == Broken.Rule.Statistic) return UnknownWhy(Run);
    return "no value";
}

std::string ReportCsv(const TCheckReport &Report)
{
    std::string out = "channel,verdict";
    // The header and the rows walk the same two lists in the same order, with "broken" between
    // them. A change to the order here has to be made in the row loop too, or the figures end up
    // under the wrong names.
    for (const TStatistic statistic : ChannelColumns) out += "," + Name(statistic);
    out += ",broken";
    for (const TStatistic statistic : ExtendedColumns) out += "," + Name(statistic);
    out += '\n';
    for (int channel = 0; channel < ChannelCount; ++channel) {
        const auto index = static_cast<std::size_t>(channel);
        out += std::to_string(channel) + "," + VerdictName(Report.Verdict.Channels[index]);
        for (const TStatistic statistic : ChannelColumns) {
            out += ',';
            out += StatisticText(statistic, Report.Stats.Value(statistic, channel));
        }
        // Fields are joined as they come, without quotes being added, so whatever a helper returns
        // has to be a complete CSV field by itself.
        out += ',';
        out += BrokenList(Report.Verdict.Broken[index]);
        for (const TStatistic statistic : ExtendedColumns) {
            out += ',';
            out += StatisticText(statistic, Report.Stats.Value(statistic, channel));
        }
        out += '\n';
    }
    return out;
}

std::string ReportJson(const TCheckReport &Report)
{
    const TCheckRun &run = Report.Run;
    const TRecordingInfo &info = run.Info;
    const TVerdict &verdict = Report.Verdict;
    const auto time = [](const std::chrono::system_clock::time_point &t) { return JsonString(IsoUtc(t)); };

    const TCheckIdentity &identity = run.Identity;
    // An identity field or hash that was not given is an empty string inside the program and null
    // in the file, so a reader can tell "not stated" without comparing texts.
    const auto text = [](const std::string &Text) { return Text.empty() ? std::string("null") : JsonString(Text); };
    std::string json = "{\n";
    json += "  \"check_id\": " + text(identity.Id) + ",\n";
    json += "  \"serial\": " + text(identity.Serial) + ",\n";
    json += "  \"part\": " + text(identity.Part) + ",\n";
    json += "  \"operator\": " + text(identity.Operator) + ",\n";
    json += "  \"station\": " + text(identity.Station) + ",\n";
    json += "  \"note\": " + text(identity.Note) + ",\n";
    json += "  \"program_version\": " + JsonString(ZAV_VERSION) + ",\n";
    json += "  \"verdict\": " + JsonString(verdict.Passed ? "pass" : "fail") + ",\n";
    json += "  \"missing\": " + (verdict.Missing.empty() ? "null" : JsonString(verdict.Missing)) + ",\n";
    // Builds the inside of an object that maps the name of an unknown count to the reason. With
    // both counts known it stays empty and the line below writes {}.
    std::string unknown;
    for (const TStatistic statistic : UnknownCounts(Report.Stats))
        unknown += (unknown.empty() ? "" : ", ") + JsonString(Name(statistic)) + ": " + JsonString(run.Unknown);
    json += "  \"unknown\": {" + unknown + "},\n";
    json += "  \"source\": " + JsonString(run.Source) + ",\n";
    json += "  \"started_utc\": " + time(run.Started) + ",\n";
    json += "  \"stopped_utc\": " + time(run.Stopped) + ",\n";
    json += "  \"seconds\": " + JsonNumber(Duration(run)) + ",\n";
    json += "  \"ended_by\": " + JsonString(run.EndedBy) + ",\n";
    // Path, size, time and hash are tested one by one, so a library whose file could not be fully
    // described still shows what is known, with null for the rest.
    json += "  \"library\": {\"path\": " + (info.Library.Path.empty() ? "null" : JsonString(info.Library.Path)) +
            ", \"size\": " + (info.Library.Size ? std::to_string(*info.Library.Size) : "null") +
            ", \"modified_utc\": " + (info.Library.Modified ? time(*info.Library.Modified) : "null") +
            ", \"sha256\": " + text(info.Library.Sha256) + "},\n";
    json += "  \"rate_asked\": " + JsonNumber(info.RateAsked) + ",\n";
    json += "  \"threshold_sent\": " + (info.ThresholdSent ? JsonNumber(*info.ThresholdSent) : "null") + ",\n";
    json += "  \"config_text\": " + (info.ConfigText ? JsonString(*info.ConfigText) : "null") + ",\n";
    json += "  \"config_size\": " + (info.ConfigSize ? std::to_string(*info.ConfigSize) : "null") + ",\n";
    // Depends on the size, as the size is what tells whether a configuration was passed. A
    // configuration whose text was not kept thus has a null config_text beside a real size and
    // hash.
    json += "  \"config_sha256\": " + (info.ConfigSize ? JsonString(info.ConfigSha256) : "null") + ",\n";
    json += "  \"limits_file\": " + JsonString(Report.Limits.Source) + ",\n";
    json += "  \"limits_sha256\": " + text(Report.Limits.Sha256) + ",\n";
    json += "  \"mains_hz\": " + JsonNumber(Report.Stats.Settings().MainsHz) + ",\n";
    // Null when the check had no reference to compare with. The pointer is borrowed from the
    // settings and not kept beyond this function.
    const TReference *reference = Report.Stats.Settings().Reference.get();
    json += "  \"reference\": " + (reference ? JsonString(reference->Source) : std::string("null")) + ",\n";
    json += "  \"notes\": [";
    for (std::size_t i = 0; i < verdict.Notes.size(); ++i) json += (i ? ", " : "") + JsonString(verdict.Notes[i]);
    json += "],\n";
    // One rule to a line; the closing bracket moves to a line of its own when there are rules, and
    // an empty list stays "[]".
    json += "  \"limits\": [";
    for (std::size_t i = 0; i < Report.Limits.Rules.size(); ++i)
        json += std::string(i ? ",\n    " : "\n    ") + RuleJson(Report.Limits.Rules[i]);
    json += std::string(Report.Limits.Rules.empty() ? "" : "\n  ") + "],\n";
    json += "  \"stream\": {\"verdict\": " + JsonString(VerdictName(verdict.Stream));
    // The statistics are keys of the same object as "verdict" and "broken", so no statistic may
    // take one of those names; in the channel objects "channel" is taken as well.
    for (const TStatistic statistic : StreamColumns)
        json += ", " + JsonString(Name(statistic)) + ": " + Json(statistic, Report.Stats.Value(statistic, 0));
    json += ", \"broken\": " + BrokenJson(verdict.StreamBroken) + "},\n";
    // ParseReference reads this list back when the report serves as a reference. It looks for
    // "channels", and in each entry for "channel", "mean" and "std", with every number from 0 to
    // 127 present once. Renaming a key or leaving out a channel here would make new reports
    // useless as references.
    json += "  \"channels\": [";
    for (int channel = 0; channel < ChannelCount; ++channel) {
        const auto index = static_cast<std::size_t>(channel);
        json += std::string(channel ? ",\n    " : "\n    ") + "{\"channel\": " + std::to_string(channel) +
                ", \"verdict\": " + JsonString(VerdictName(verdict.Channels[index]));
        // The two lists may differ in length and so in type; taken as spans they fit into one
        // loop.
        for (const auto &columns : {std::span<const TStatistic>(ChannelColumns), std::span<const TStatistic>(ExtendedColumns)})
            for (const TStatistic statistic : columns)
                json += ", " + JsonString(Name(statistic)) + ": " +
                        Json(statistic, Report.Stats.Value(statistic, channel));
        json += ", \"broken\": " + BrokenJson(verdict.Broken[index]) + "}";
    }
    json += "\n  ]\n";
    return json + "}\n";
}

std::string ReportHtml(const TCheckReport &Report)
{
    const TCheckRun &run = Report.Run;
    const TVerdict &verdict = Report.Verdict;
    const TReference *reference = Report.Stats.Settings().Reference.get();
    int counts[3] = {0, 0, 0};
    // Uses the enumerator's value as the index. The summary sentence further down reads place 0 as
    // pass, 1 as fail and 2 as not checked, so the order of TChannelVerdict has to stay that way,
    // and a fourth verdict would need a larger array.
    for (const TChannelVerdict channel : verdict.Channels) ++counts[static_cast<int>(channel)];

    const TCheckIdentity &identity = run.Identity;
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n";
    // What the page is about, in its head too, for whoever files or
    // indexes the pages rather than reads them.
    const auto meta = [&html](const char *Name, const std::string &Content) {
        // An empty field gets no tag at all, unlike the identity table in the body, which shows a
        // dash for it.
        if (!Content.empty()) html += "<meta name=\"zav-" + std::string(Name) + "\" content=\"" + Html(Content) + "\">\n";
    };
    meta("check-id", identity.Id);
    meta("serial", identity.Serial);
    meta("part", identity.Part);
    meta("operator", identity.Operator);
    meta("station", identity.Station);
    html += "<title>Device check" + (identity.Serial.empty() ? std::string() : " " + Html(identity.Serial)) + ": " +
            OverallText(verdict) + " (" + IsoUtc(run.Started) + ")</title>\n" + Style + "\n</head><body>\n";
    html += "<h1>ZavTestbed device check" +
            (identity.Serial.empty() ? std::string() : ": serial " + Html(identity.Serial)) + "</h1>\n";
    html += "<table class=\"identity\">";
    const auto said = [&html](const char *Label, const std::string &Text) {
        // The dash shows that a field was left blank rather than forgotten by the page. The note
        // is the exception: its row is left out when there is none.
        html += "<tr><th class=\"l\">" + std::string(Label) + "</th><td class=\"l\">" +
                (Text.empty() ? std::string("\u2014") : Html(Text)) + "</td></tr>";
    };
    said("Serial", identity.Serial);
    said("Part", identity.Part);
    said("Operator", identity.Operator);
    said("Station", identity.Station);
    if (!identity.Note.empty()) said("Note", identity.Note);
    said("Check id", identity.Id);
    html += "</table>\n";
    html += "<div class=\"verdict " + std::string(verdict.Passed ? "pass" : "fail") + "\">" + OverallText(verdict);
    html += "<small>" + std::to_string(counts[0]) + " channels pass, " + std::to_string(counts[1]) + " fail, " +
            std::to_string(counts[2]) + " not checked; stream: " + VerdictName(verdict.Stream) + "; " +
            std::to_string(Report.Stats.Stream().Blocks()) + " blocks, " + std::to_string(verdict.Uncounted) +
             " uncounted. " + Html(IsoUtc(run.Started)) + ", " + Shown(Duration(run)) + " s." +
            (verdict.Missing.empty() ? "" : " " + Html(verdict.Missing) + ".") + "</small></div>\n";
    for (const std::string &note : verdict.Notes) html += "<p class=\"note\">" + Html(note) + "</p>\n";

    // The failure rows are gathered first, because the heading and the table are written only if
    // there is at least one. They run from the check as a whole through the channels to the
    // stream.
    std::string failing;
    if (!verdict.Missing.empty())
        failing += "<tr><td class=\"l\">check</td><td class=\"l\">" + Html(verdict.Missing) + "</td></tr>\n";
    const auto measured = [&](const TBrokenRule &Rule) {
        // Gives text ready for the page, so callers must not escape it again: the figure needs no
        // escaping, and the reason for a missing one is escaped here.
        return Rule.Measured ? Shown(Rule.Rule.Statistic, Rule.Measured) : Html(NoValueText(Rule, Report.Stats, run));
    };
    for (int channel = 0; channel < ChannelCount; ++channel) {
        const auto &broken = verdict.Broken[static_cast<std::size_t>(channel)];
        if (broken.empty()) continue;
        failing += "<tr><td>" + std::to_string(channel) + "</td><td class=\"l\">";
        for (std::size_t i = 0; i < broken.size(); ++i)
            failing += std::string(i ? "; " : "") + Html(BrokenText(broken[i])) + " (measured " +
                       measured(broken[i]) + ", line " +
                       std::to_string(broken[i].Rule.Line) + ")";
        failing += "</td></tr>\n";
    }
    // Blocks that could not be counted are listed even when no limit rule speaks of them, hence a
    // row without a rule or a line number.
    if (verdict.Uncounted)
        failing += "<tr><td class=\"l\">stream</td><td class=\"l\">" + std::to_string(verdict.Uncounted) +
                   " blocks delivered could not be counted</td></tr>\n";
    for (const TBrokenRule &rule : verdict.StreamBroken)
        failing += "<tr><td class=\"l\">stream</td><td class=\"l\">" + Html(BrokenText(rule)) + " (measured " +
                   measured(rule) + ", line " + std::to_string(rule.Rule.Line) +
                   ")</td></tr>\n";
    if (!failing.empty())
        html += "<h2>Failures</h2>\n<table><tr><th>channel</th><th class=\"l\">broken rules</th></tr>\n" + failing +
                "</table>\n";

    html += "<h2>Channels</h2>\n<p class=\"legend\"><span class=\"pass\">pass</span><span class=\"fail\">fail</span>"
            "<span class=\"unchecked\">not checked</span></p>\n";
    html += ChannelMap(verdict);

    html += "<h2>Stream</h2>\n<table><tr><th class=\"l\">verdict</th>";
    for (const TStatistic statistic : StreamColumns) html += Heading(statistic);
    html += "</tr>\n<tr><td class=\"l " + std::string(VerdictName(verdict.Stream)) + "\">" +
            VerdictName(verdict.Stream) + "</td>";
    // The second condition marks the uncounted cell for the same reason as the row in the failures
    // table: it is a failure without a broken rule, which Broke alone would miss.
    for (const TStatistic statistic : StreamColumns)
        html += Cell(statistic, Report.Stats.Value(statistic, 0),
                     Broke(verdict.StreamBroken, statistic) || (statistic == TStatistic::Uncounted && verdict.Uncounted));
    html += "</tr></table>\n";
    for (const TStatistic statistic : UnknownCounts(Report.Stats))
        html += "<p>" + Name(statistic) + ": " + Html(UnknownWhy(run)) + "</p>\n";

    // The headings sit in a thead so that a browser repeats them on each printed page of this long
    // table.
    html += "<h2>Statistics</h2>\n<table class=\"stats\"><thead><tr><th>channel</th><th class=\"l\">verdict</th>";
    for (const TStatistic statistic : ChannelColumns) html += Heading(statistic);
    html += "</tr></thead><tbody>\n";
    for (int channel = 0; channel < ChannelCount; ++channel) {
        const auto index = static_cast<std::size_t>(channel);
        const char *name = VerdictName(verdict.Channels[index]);
        html += "<tr><td>" + std::to_string(channel) + "</td><td class=\"l " + name + "\">" + name + "</td>";
        for (const TStatistic statistic : ChannelColumns)
            html += Cell(statistic, Report.Stats.Value(statistic, channel), Broke(verdict.Broken[index], statistic));
        html += "</tr>\n";
    }
    html += "</tbody></table>\n";

    html += "<h2>Against the other channels, in frequency";
    html += std::string(reference ? ", against the reference " + Html(reference->Source) : "") + "</h2>\n";
    html += "<table class=\"stats\"><thead><tr><th>channel</th>";
    for (const TStatistic statistic : ExtendedColumns) html += Heading(statistic);
    html += "</tr></thead><tbody>\n";
    for (int channel = 0; channel < ChannelCount; ++channel) {
        const auto index = static_cast<std::size_t>(channel);
        html += "<tr><td>" + std::to_string(channel) + "</td>";
        for (const TStatistic statistic : ExtendedColumns)
            html += Cell(statistic, Report.Stats.Value(statistic, channel), Broke(verdict.Broken[index], statistic));
        html += "</tr>\n";
    }
    html += "</tbody></table>\n";

    html += "<h2>Between channels</h2>\n";
    // Both calls return finished markup, so their results go in without escaping.
    html += CorrelationPicture(Report.Stats);
    html += PairList(Report.Stats);
    std::string spectra;
    // Plots are drawn for failing channels alone; channels that passed or were not checked add
    // nothing, and with no plot the whole section is dropped.
    for (int channel = 0; channel < ChannelCount; ++channel)
        if (verdict.Channels[static_cast<std::size_t>(channel)] == TChannelVerdict::Fail)
            spectra += SpectrumPlot(Report.Stats, channel);
    if (!spectra.empty())
        html += "<h2>Spectra of the failing channels</h2>\n<p>Welch's method, segments of 256 blocks at the "
                "measured rate; the shaded band is the mains band (" + NumberText(Report.Stats.Settings().MainsHz) +
                " Hz) that mains_rms is taken over.</p>\n<div class=\"spectra\">" + spectra + "</div>\n";

    html += "<h2>Limits</h2>\n<p>From " + Html(Report.Limits.Source) + ", " +
            std::to_string(Report.Limits.Rules.size()) + " rules.</p>\n";
    html += "<table><tr><th>line</th><th class=\"l\">channels</th><th class=\"l\">statistic</th><th>min</th>"
            "<th>max</th></tr>\n";
    // Lists the rules whether broken or not, with the bounds spelled by StatisticText as in the
    // CSV rather than shortened to seven digits.
    for (const TLimitRule &rule : Report.Limits.Rules)
        html += "<tr><td>" + std::to_string(rule.Line) + "</td><td class=\"l\">" + Html(rule.Channels) +
                "</td><td class=\"l\">" + Name(rule.Statistic) + "</td><td>" + StatisticText(rule.Statistic, rule.Min) +
                "</td><td>" + StatisticText(rule.Statistic, rule.Max) + "</td></tr>\n";
    html += "</table>\n";

    const TRecordingInfo &info = run.Info;
    html += "<h2>What was tested</h2>\n<table>\n";
    // Escapes the text but not the label: callers pass plain text, such as a path or a source
    // name, and a label has to be a literal that is valid markup.
    const auto row = [&html](const char *Label, const std::string &Text) {
        html += "<tr><th class=\"l\">" + std::string(Label) + "</th><td class=\"l\">" + Html(Text) + "</td></tr>\n";
    };
    row("Program", std::string("ZavTestbed ") + ZAV_VERSION);
    row("Checked", run.Source);
    row("Library", LibraryText(info.Library));
    if (!info.Library.Sha256.empty()) row("Library SHA-256", info.Library.Sha256);
    row("Limits", Report.Limits.Source + (Report.Limits.Sha256.empty() ? "" : ", SHA-256 " + Report.Limits.Sha256));
    row("Threshold sent", info.ThresholdSent ? NumberText(info.ThresholdSent) : "none (not a number)");
    row("Rate asked", NumberText(info.RateAsked) + " blocks/s");
    row("Mains", NumberText(Report.Stats.Settings().MainsHz) + " Hz");
    row("Reference", reference ? reference->Source : "none");
    row("Started (UTC)", IsoUtc(run.Started));
    row("Ended (UTC)", IsoUtc(run.Stopped));
    row("Duration", Shown(Duration(run)) + " s");
    row("Ended by", run.EndedBy);
    html += "</table>\n<h2>Config.txt</h2>\n";
    // Added directly instead of through row, which would escape the tags that ConfigHtml has
    // already put around the text.
    html += ConfigHtml(info);
    return html + "</body></html>\n";
}

std::array<std::filesystem::path, 3> ReportFiles(const std::filesystem::path &Stem)
{
    std::array<std::filesystem::path, 3> files{Stem, Stem, Stem};
    // Appends to the name instead of replacing an extension, so a stem with a dot stays whole:
    // "unit.7" gives "unit.7.csv", not "unit.csv". WriteReport relies on this order of csv, json,
    // html.
    files[0] += ".csv";
    files[1] += ".json";
    files[2] += ".html";
    return files;
}

void WriteReport(const std::filesystem::path &Stem, const TCheckReport &Report)
{
    const auto files = ReportFiles(Stem);
    const TWholeFile whole[] = {
        {files[0], ReportCsv(Report)}, {files[1], ReportJson(Report)}, {files[2], ReportHtml(Report)}};
    // By now the three texts exist in full, so an exception while building one of them leaves
    // before any writing has begun.
    WriteWholeFiles(whole);
}
