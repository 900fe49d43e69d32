#include "check/Reference.h"

#include "files/JsonRead.h"
#include "files/ReadFile.h"
#include "files/RecordSink.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <string_view>

namespace {

using nlohmann::json;

[[noreturn]] void Refuse(const std::string &Source, const std::string &What)
{
    throw EReferenceError(Source + ": " + What);
}

// A report writes a figure beyond a double as 1e999 (valid JSON, read back
// as infinity by Python and JavaScript), which the parser refuses as an
// overflow: as no figure, it is no reference either, and the rest of the
// report still reads. Only numbers are replaced: a note or serial that
// holds the text "1e999" stays as it was.
std::string WithoutInfinities(const std::string &Text)
{
    return ReplaceInfinities(Text, "null", "null");
}

} // namespace

TReference ParseReference(const std::string &Text, const std::string &Source)
{
    json top;
    try {
        top = json::parse(WithoutInfinities(Text));
    } catch (const json::exception &) {
        Refuse(Source, "not a check's report (not JSON)");
    }
    const auto channels = top.is_object() ? top.find("channels") : top.end();
    if (!top.is_object() || channels == top.end() || !channels->is_array())
        Refuse(Source, "not a check's report (no list of channels)");
    TReference reference;
    reference.Source = Source;
    std::array<bool, ChannelCount> seen{};
    for (const json &entry : *channels) {
        const auto number = entry.is_object() ? entry.find("channel") : entry.end();
        if (!entry.is_object() || number == entry.end() || !number->is_number_integer() || *number < 0 ||
            *number >= ChannelCount)
            Refuse(Source, "not a check's report (a channel without its number 0 to 127)");
        const auto channel = number->get<int>();
        const auto index = static_cast<std::size_t>(channel);
        if (seen[index]) Refuse(Source, "channel " + std::to_string(channel) + " is there twice");
        seen[index] = true;
        for (const auto &[key, field] : {std::pair{"mean", &reference.Mean}, std::pair{"std", &reference.Std}}) {
            const auto value = entry.find(key);
            if (value == entry.end() || !value->is_number() || !std::isfinite(value->get<double>()))
                Refuse(Source, "channel " + std::to_string(channel) + " has no " + key);
            (*field)[index] = value->get<double>();
        }
    }
    for (int channel = 0; channel < ChannelCount; ++channel)
        if (!seen[static_cast<std::size_t>(channel)]) Refuse(Source, "channel " + std::to_string(channel) + " is not there");
    return reference;
}

TReference ReadReference(const std::filesystem::path &File)
{
    // A check's report is some hundred kilobytes: a bound far above it, so
    // that a device or a huge file is refused rather than read until memory
    // runs out, and a named pipe is never waited on.
    constexpr std::uint64_t MaxSize = 16 << 20;
    const std::string name = Utf8(File);
    std::error_code error;
    if (std::filesystem::exists(File, error) && !std::filesystem::is_regular_file(File, error))
        throw EReferenceError(name + ": not a file");
    std::string text;
    try {
        text = ReadFileText(name, MaxSize);
    } catch (const EFileTooLarge &) {
        throw EReferenceError(name + ": too large for a check's report (more than 16 MiB)");
    } catch (const std::exception &) {
        throw EReferenceError("Cannot read the reference " + name);
    }
    return ParseReference(text, name);
}
