#include "recording/SidecarReader.h"

#include "files/RecordSink.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <variant>
#include <vector>

namespace {

// Just enough JSON for the files SidecarJson writes: objects, arrays,
// strings, numbers, true, false and null.
struct TJson;
using TJsonObject = std::map<std::string, TJson>;
using TJsonArray = std::vector<TJson>;
struct TJson {
    std::variant<std::nullptr_t, bool, double, std::string, std::shared_ptr<TJsonObject>, std::shared_ptr<TJsonArray>>
        Value;
};

class TJsonParser {
public:
    TJsonParser(const std::string &Text, const std::string &Source) : text_(Text), source_(Source) {}

    TJson Document()
    {
        TJson value = Value(0);
        Blank();
        if (at_ != text_.size()) Fail("text after the end");
        return value;
    }

private:
    [[noreturn]] void Fail(const std::string &What) const
    {
        throw ERecordFileError(source_ + ": not a recording's .json (" + What + " at byte " + std::to_string(at_) +
                               ")");
    }
    void Blank()
    {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
            ++at_;
    }
    bool Take(char C)
    {
        Blank();
        if (at_ < text_.size() && text_[at_] == C) {
            ++at_;
            return true;
        }
        return false;
    }
    void Expect(char C)
    {
        if (!Take(C)) Fail(std::string("'") + C + "' expected");
    }
    bool Word(const char *W)
    {
        const std::string word(W);
        if (text_.compare(at_, word.size(), word) != 0) return false;
        at_ += word.size();
        return true;
    }

    TJson Value(int Depth)
    {
        if (Depth > 16) Fail("nesting too deep");
        Blank();
        if (at_ >= text_.size()) Fail("a value expected");
        const char c = text_[at_];
        if (c == '{') {
            ++at_;
            auto object = std::make_shared<TJsonObject>();
            if (!Take('}')) {
                do {
                    Blank();
                    std::string key = String();
                    Expect(':');
                    (*object)[std::move(key)] = Value(Depth + 1);
                } while (Take(','));
                Expect('}');
            }
            return {object};
        }
        if (c == '[') {
            ++at_;
            auto array = std::make_shared<TJsonArray>();
            if (!Take(']')) {
                do array->push_back(Value(Depth + 1));
                while (Take(','));
                Expect(']');
            }
            return {array};
        }
        if (c == '"') return {String()};
        if (Word("null")) return {nullptr};
        if (Word("true")) return {true};
        if (Word("false")) return {false};
        double number = 0;
        const auto result = std::from_chars(text_.data() + at_, text_.data() + text_.size(), number);
        if (result.ec != std::errc()) Fail("a value expected");
        at_ = static_cast<std::size_t>(result.ptr - text_.data());
        return {number};
    }

    std::string String()
    {
        if (at_ >= text_.size() || text_[at_] != '"') Fail("a string expected");
        ++at_;
        std::string out;
        for (;;) {
            if (at_ >= text_.size()) Fail("a string not closed");
            const char c = text_[at_++];
            if (c == '"') return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) Fail("a string not closed");
            const char e = text_[at_++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'u': {
                unsigned code = 0;
                const auto result = std::from_chars(text_.data() + at_, text_.data() + std::min(at_ + 4, text_.size()),
                                                    code, 16);
                if (result.ec != std::errc() || result.ptr != text_.data() + at_ + 4) Fail("a bad \\u escape");
                at_ += 4;
                // SidecarJson escapes single bytes this way.
                if (code > 0xFF) Fail("an escape beyond one byte");
                out += static_cast<char>(code);
                break;
            }
            default: out += e;
            }
        }
    }

    const std::string &text_;
    const std::string &source_;
    std::size_t at_ = 0;
};

const TJson *Member(const TJsonObject &Object, const char *Key)
{
    const auto found = Object.find(Key);
    return found == Object.end() ? nullptr : &found->second;
}

std::optional<double> NumberOf(const TJsonObject &Object, const char *Key)
{
    const TJson *value = Member(Object, Key);
    if (!value || !std::holds_alternative<double>(value->Value)) return std::nullopt;
    return std::get<double>(value->Value);
}

std::optional<std::string> StringOf(const TJsonObject &Object, const char *Key)
{
    const TJson *value = Member(Object, Key);
    if (!value || !std::holds_alternative<std::string>(value->Value)) return std::nullopt;
    return std::get<std::string>(value->Value);
}

// "2026-12-15T10:15:00.250Z", as IsoUtc writes it.
std::optional<std::chrono::system_clock::time_point> TimeOf(const TJsonObject &Object, const char *Key)
{
    const auto text = StringOf(Object, Key);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    char z = 0;
    if (!text || std::sscanf(text->c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c", &y, &mo, &d, &h, &mi, &s, &ms, &z) != 8 ||
        z != 'Z')
        return std::nullopt;
    using namespace std::chrono;
    const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    if (!date.ok()) return std::nullopt;
    return time_point_cast<system_clock::duration>(sys_days{date} + hours{h} + minutes{mi} + seconds{s} +
                                                   milliseconds{ms});
}

std::uint64_t Count(const TJsonObject &Object, const char *Key, const std::string &Source)
{
    const auto value = NumberOf(Object, Key);
    if (!value || *value < 0 || *value > 9e18)
        throw ERecordFileError(Source + ": not a recording's .json (no " + Key + ")");
    return static_cast<std::uint64_t>(*value);
}

} // namespace

std::filesystem::path SidecarOf(const std::filesystem::path &Recording)
{
    std::filesystem::path file = Recording;
    file += ".json";
    return file;
}

TSidecar ParseSidecar(const std::string &Text, const std::string &Source)
{
    const TJson document = TJsonParser(Text, Source).Document();
    if (!std::holds_alternative<std::shared_ptr<TJsonObject>>(document.Value))
        throw ERecordFileError(Source + ": not a recording's .json (not an object)");
    const TJsonObject &top = *std::get<std::shared_ptr<TJsonObject>>(document.Value);

    TSidecar sidecar;
    const auto started = TimeOf(top, "started_utc");
    if (!started) throw ERecordFileError(Source + ": not a recording's .json (no started_utc)");
    sidecar.Started = *started;
    sidecar.Stopped = TimeOf(top, "stopped_utc");
    if (const TJson *library = Member(top, "library");
        library && std::holds_alternative<std::shared_ptr<TJsonObject>>(library->Value)) {
        const TJsonObject &object = *std::get<std::shared_ptr<TJsonObject>>(library->Value);
        sidecar.Info.Library.Path = StringOf(object, "path").value_or("");
        if (const auto size = NumberOf(object, "size")) sidecar.Info.Library.Size = static_cast<std::uint64_t>(*size);
        sidecar.Info.Library.Modified = TimeOf(object, "modified_utc");
    }
    sidecar.Info.RateAsked = NumberOf(top, "rate_asked").value_or(0);
    sidecar.Info.ThresholdSent = NumberOf(top, "threshold_sent");
    sidecar.Info.ConfigText = StringOf(top, "config_text");
    sidecar.Counts.Written = Count(top, "blocks_written", Source);
    sidecar.Counts.Dropped = Count(top, "blocks_dropped", Source);
    sidecar.Counts.Short = Count(top, "blocks_short", Source);
    sidecar.EndedBy = StringOf(top, "ended_by");
    return sidecar;
}

TSidecar ReadSidecar(const std::filesystem::path &File)
{
    std::ifstream in(File, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    if (!in) throw ERecordFileError("Cannot read " + File.filename().string());
    return ParseSidecar(text.str(), File.filename().string());
}
