/*
 * Turns the text of a limits table into rules a check can be judged by, or throws ELimitsError
 * naming the source. ReadLimits and BuiltinLimits both go through ParseLimits, which cuts the text
 * into lines, lets Split make fields of each and hands them to a TLineParser. The parser fills one
 * TLimitRule column by column, and the channels must come first, since they decide which set of
 * statistics a name is looked up in. The first fault ends the parse, so no partial list is
 * returned.
 */
#include "check/Limits.h"

#include "files/Sha256.h"

#include "acquisition/RunControl.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

constexpr std::string_view HeaderNames[] = {"channels", "statistic", "min", "max"};
// Far more than any hand-made rule list; a bigger file is not one.
constexpr std::uint64_t MaxFileSize = 16 << 20;

// Taking '\r' as a blank is what makes files with CRLF line ends work, as lines are cut at '\n'
// alone.
std::string_view Trimmed(std::string_view Text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!Text.empty() && blank(Text.front())) Text.remove_prefix(1);
    while (!Text.empty() && blank(Text.back())) Text.remove_suffix(1);
    return Text;
}

// The fields of a line as a spreadsheet writes them: padded with spaces, or
// in double quotes (a comma inside is the field's, "" a quote); nullopt
// with Error set when a quote is not closed or text follows one.
std::optional<std::vector<std::string>> Split(std::string_view Line, std::string &Error)
{
    std::vector<std::string> fields;
    // Each pass takes one field and drops it with its comma. A comma at the end leaves an empty
    // Line and one more pass, so "*,std,5e-324," gives four fields, the last empty.
    for (;;) {
        std::string field;
        // Only a first guess: in a quoted field this comma may belong to the text, so the end is
        // looked up again after the closing quote.
        std::size_t end = Line.find(',');
        const std::string_view lead = Trimmed(Line.substr(0, end));
        if (!lead.empty() && lead.front() == '"') {
            std::size_t i = Line.find('"') + 1;
            for (;; ++i) {
                if (i >= Line.size()) {
                    Error = "a quote is not closed";
                    return std::nullopt;
                }
                if (Line[i] != '"') {
                    field += Line[i];
                } else if (i + 1 < Line.size() && Line[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    break;
                }
            }
            end = Line.find(',', i + 1);
            if (!Trimmed(Line.substr(i + 1, end == std::string_view::npos ? end : end - i - 1)).empty()) {
                Error = "text after the closing quote of a field";
                return std::nullopt;
            }
            field = std::string(Trimmed(field));
        } else {
            field = std::string(lead);
        }
        fields.push_back(std::move(field));
        if (end == std::string_view::npos) return fields;
        Line.remove_prefix(end + 1);
    }
}

std::string Lowered(std::string_view Text)
{
    std::string out(Text);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::optional<int> ChannelNumber(std::string_view Text)
{
    int value = 0;
    const auto result = std::from_chars(Text.data(), Text.data() + Text.size(), value);
    // The whole text has to be used up: "32x" is refused. "-3" is a number here and is left to the
    // range test in Channels.
    if (Text.empty() || result.ec != std::errc() || result.ptr != Text.data() + Text.size()) return std::nullopt;
    return value;
}

std::string AllNames(bool Stream)
{
    std::string names;
    for (const TStatisticRow &row : Statistics) {
        if ((row.Kind == TStatisticKind::Stream) != Stream) continue;
        names += (names.empty() ? "" : ", ") + std::string(row.Name);
    }
    return names;
}

// Reads the fields of one line and knows where it stands, for the error text. It keeps a reference
// to Source, which must outlive it. Fail does not return, so the code after a guarded call to it
// may rely on the value being good.
class TLineParser {
public:
    TLineParser(const std::string &Source, int Line) : source_(Source), line_(Line) {}

    [[noreturn]] void Fail(const std::string &What) const
    {
        throw ELimitsError(source_ + ", line " + std::to_string(line_) + ": " + What);
    }

    void Channels(std::string_view Text, TLimitRule &Rule) const
    {
        Rule.Channels = std::string(Text);
        const std::string lowered = Lowered(Text);
        if (lowered == "stream") {
            Rule.Stream = true;
            return;
        }
        if (lowered == "*") {
            Rule.First = 0;
            Rule.Last = ChannelCount - 1;
            return;
        }
        // The search starts at the second character so that a leading minus stays a sign: "-5"
        // becomes channel -5 and is reported as out of range, while "32-63" splits into 32 and 63.
        const auto dash = Text.find('-', 1);
        const auto first = ChannelNumber(Text.substr(0, dash));
        const auto last = dash == std::string_view::npos ? first : ChannelNumber(Text.substr(dash + 1));
        if (!first || !last)
            Fail("channels must be a channel, a range such as 32-63, * or stream, not \"" + std::string(Text) + "\"");
        for (const int channel : {*first, *last})
            if (channel < 0 || channel >= ChannelCount)
                Fail("channel " + std::to_string(channel) + " is outside 0..127");
        if (*first > *last) Fail("the range " + std::string(Text) + " runs backwards");
        Rule.First = *first;
        Rule.Last = *last;
    }

    void Statistic(std::string_view Text, TLimitRule &Rule) const
    {
        const std::string name = Lowered(Text);
        if (const auto statistic = StatisticNamed(name, Rule.Stream)) {
            Rule.Statistic = *statistic;
            return;
        }
        // Built by appending: a literal in front of a temporary string makes
        // MinGW's GCC see an overlap that is not there.
        const bool other = StatisticNamed(name, !Rule.Stream).has_value();
        std::string what = other ? "\"" : "unknown statistic \"";
        what.append(Text);
        what += '"';
        if (other) {
            what += " is a statistic of ";
            what += Rule.Stream ? "a channel, not of the stream" : "the stream, not of a channel";
        }
        what += " (one of ";
        what += AllNames(Rule.Stream);
        what += ')';
        Fail(what);
    }

    std::optional<double> Bound(std::string_view Text, const char *Which) const
    {
        if (Text.empty()) return std::nullopt;
        // A lone "+" and "+-5" keep their plus and so fail below, instead of "+-5" passing as -5.
        std::string_view digits = Text;
        // from_chars takes no plus sign, but people write one.
        if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-') digits.remove_prefix(1);
        double value = 0;
        const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        const std::string quoted = std::string(Which) + " \"" + std::string(Text) + "\"";
        if (result.ec == std::errc() && result.ptr == digits.data() + digits.size()) {
            if (std::isnan(value))
                Fail(quoted + " is \"not a number\", which no value is below or above; leave the field empty for no "
                              "bound");
            if (std::isinf(value)) Fail(quoted + " is infinite; leave the field empty for no bound");
            return value;
        }
        if (result.ec == std::errc::result_out_of_range) Fail(quoted + " is beyond the range of a double");
        std::string_view unsigned_ = digits;
        if (!unsigned_.empty() && (unsigned_.front() == '-' || unsigned_.front() == '+')) unsigned_.remove_prefix(1);
        // from_chars reads "0x10" as 0 and stops at the x, so without this test the message would
        // be just the general one.
        if (unsigned_.size() > 2 && unsigned_[0] == '0' && (unsigned_[1] == 'x' || unsigned_[1] == 'X'))
            Fail(quoted + " is hexadecimal; write it in decimal, with a '.'");
        // Reached by a quoted field such as "0,5", which Split keeps in one piece.
        if (Text.find(',') != std::string_view::npos) Fail(quoted + " has a comma; write it with a '.'");
        Fail(quoted + " is not a number (write it with a '.')");
    }

private:
    const std::string &source_;
    int line_;
};

} // namespace

TLimits ParseLimits(const std::string &Text, const std::string &Source)
{
    TLimits limits;
    limits.Source = Source;
    std::string_view rest = Text;
    // A byte order mark left in place would stick to the first field and keep the header from
    // being recognised.
    if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
    bool first = true;
    // Counts blank and comment lines too, so the number matches what an editor shows.
    for (int number = 1; !rest.empty(); ++number) {
        const auto end = rest.find('\n');
        // Lines are cut before quotes are looked at, so a quoted field cannot run over a line end;
        // Split then finds its quote unclosed.
        const std::string_view line = Trimmed(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        const TLineParser parser(Source, number);
        if (line.find('\0') != std::string_view::npos) parser.Fail("a NUL byte");
        std::string error;
        const auto split = Split(line, error);
        if (!split) parser.Fail(error);
        const std::vector<std::string> &fields = *split;
        // A row a spreadsheet saved blank.
        if (std::all_of(fields.begin(), fields.end(), [](const std::string &f) { return f.empty(); })) continue;
        // Only the first row that is neither blank nor a comment can be the header; later the same
        // words are parsed as a rule and refused. All four names must match, in upper or lower
        // case, with no extra column.
        const bool header = first && std::equal(fields.begin(), fields.end(), std::begin(HeaderNames),
                                                std::end(HeaderNames), [](const std::string &f, std::string_view h) {
                                                    return Lowered(f) == h;
                                                });
        first = false;
        if (header) continue;
        if (fields.size() != 4)
            parser.Fail("4 columns (channels,statistic,min,max) expected, not " + std::to_string(fields.size()));
        TLimitRule rule;
        rule.Line = number;
        parser.Channels(fields[0], rule);
        parser.Statistic(fields[1], rule);
        rule.Min = parser.Bound(fields[2], "min");
        rule.Max = parser.Bound(fields[3], "max");
        if (rule.Min && rule.Max && *rule.Min > *rule.Max) parser.Fail("min is above max");
        limits.Rules.push_back(std::move(rule));
    }
    return limits;
}

TLimits ReadLimits(const std::filesystem::path &File)
{
    const std::string name = File.string();
    std::string text;
    std::error_code error;
    // Refuses a folder with its own message. A path that does not exist passes this test and is
    // left to the read below.
    if (std::filesystem::exists(File, error) && !std::filesystem::is_regular_file(File, error))
        throw ELimitsError(name + ": not a file");
    try {
        text = ReadFileText(name, MaxFileSize);
    } catch (const EFileTooLarge &) {
        throw ELimitsError(name + ": too large for a limits file");
    } catch (const std::exception &) {
        throw ELimitsError(name + ": cannot be read");
    }
    TLimits limits = ParseLimits(text, name);
    // Hashed from the same string that was parsed, so the digest fits the rules even if the file
    // changes meanwhile.
    limits.Sha256 = Sha256Hex(text);
    return limits;
}

TLimits BuiltinLimits()
{
    // A flat channel has no spread at all: std below the least positive
    // double. The mains rule is the last line.
    static constexpr const char *Rules = "channels,statistic,min,max\n"
                                         "*,missing,,0\n"
                                         "*,infinite,,0\n"
                                         "*,std,5e-324,\n"
                                         "*,bridge,0.05,\n"
                                         "*,std_z,-5,5\n"
                                         "*,mains_z,-5,5\n";
    TLimits limits = ParseLimits(Rules, BuiltinLimitsSource);
    // The CSV has no column for this flag, so it is set by position: a rule added after the mains
    // line would get it instead.
    limits.Rules.back().NeedsMains = true;
    return limits;
}
