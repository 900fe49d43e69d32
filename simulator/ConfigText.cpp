#include "ConfigText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace ZavSim {

TSimConfig DefaultConfig()
{
    TSimConfig config;
    for (int i = 0; i < SimChannelCount; ++i) {
        // 53 is odd, so (i * 53) % 128 visits every value once: no two
        // channels share an offset. The other terms cycle with different
        // lengths so that neighbouring channels look unrelated.
        TChannelSignal &s = config.Signals[i];
        s.Offset = ((i * 53) % SimChannelCount) * 12.5 - 250.0;
        s.Amplitude = 8.0 + (i % 5) * 4.0;
        s.Period = 15.0 + (i * 11) % 46;
        s.Phase = std::fmod(i * 137.5, 360.0);
        s.Noise = 0.3 + (i % 4) * 0.4;
    }
    return config;
}

namespace {

using TChannelSet = std::bitset<SimChannelCount>;

bool IsBlank(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Keywords are plain ASCII and matched without regard to case; any byte
// outside ASCII simply fails to match.
bool IsWord(std::string_view Word, std::string_view Keyword) noexcept
{
    if (Word.size() != Keyword.size())
        return false;
    for (std::size_t k = 0; k < Word.size(); ++k) {
        char c = Word[k];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != Keyword[k])
            return false;
    }
    return true;
}

std::optional<std::uint64_t> ParseUnsigned(std::string_view Word) noexcept
{
    std::uint64_t value = 0;
    const char *end = Word.data() + Word.size();
    if (Word.empty() || Word.front() < '0' || Word.front() > '9')
        return std::nullopt;
    auto [ptr, ec] = std::from_chars(Word.data(), end, value);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

// Decimal numbers with an optional sign and exponent; infinities, NaN, hex
// and values beyond the range of a double are refused.
std::optional<double> ParseNumber(std::string_view Word) noexcept
{
    if (!Word.empty() && Word.front() == '+')
        Word.remove_prefix(1);
    std::string_view mantissa = Word;
    if (!mantissa.empty() && mantissa.front() == '-')
        mantissa.remove_prefix(1);
    if (mantissa.empty() || !((mantissa.front() >= '0' && mantissa.front() <= '9') || mantissa.front() == '.'))
        return std::nullopt;
    double value = 0;
    const char *end = Word.data() + Word.size();
    auto [ptr, ec] = std::from_chars(Word.data(), end, value);
    if (ec != std::errc() || ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

class TLineParser {
public:
    TLineParser(TSimConfig &Config, const std::vector<std::string_view> &Words)
        : config_(Config), words_(Words)
    {
    }

    // Applies the line to the configuration; on failure Error says why and
    // the configuration may be partly changed (the caller discards it).
    bool Apply()
    {
        const std::string_view keyword = words_[0];
        if (IsWord(keyword, "rate"))
            return Rate();
        if (IsWord(keyword, "blocksize"))
            return BlockSize();
        if (IsWord(keyword, "seed"))
            return Seed();
        if (IsWord(keyword, "channel"))
            return Channel();
        if (IsWord(keyword, "open"))
            return Leads(true);
        if (IsWord(keyword, "close"))
            return Leads(false);
        return Fail("unknown keyword");
    }

    std::string Error;

private:
    bool Fail(const char *Message)
    {
        Error = Message;
        return false;
    }

    bool Rate()
    {
        if (words_.size() != 2)
            return Fail("rate takes one value");
        if (IsWord(words_[1], "host")) {
            config_.RateMode = TRateMode::Host;
            return true;
        }
        if (IsWord(words_[1], "max")) {
            config_.RateMode = TRateMode::FlatOut;
            return true;
        }
        const auto rate = ParseNumber(words_[1]);
        if (!rate || !(*rate > 0))
            return Fail("rate must be a positive number, max or host");
        config_.RateMode = TRateMode::Fixed;
        config_.Rate = *rate;
        return true;
    }

    bool BlockSize()
    {
        if (words_.size() != 2)
            return Fail("blocksize takes one value");
        const auto size = ParseUnsigned(words_[1]);
        if (!size || *size > MaxBlockSize)
            return Fail("blocksize must be a whole number of bytes from 0 to 16777216");
        config_.BlockSize = static_cast<std::uint32_t>(*size);
        return true;
    }

    bool Seed()
    {
        if (words_.size() != 2)
            return Fail("seed takes one value");
        const auto seed = ParseUnsigned(words_[1]);
        if (!seed)
            return Fail("seed must be a whole number from 0 to 18446744073709551615");
        config_.Seed = *seed;
        return true;
    }

    bool Channel()
    {
        if (words_.size() < 4 || words_.size() % 2 != 0)
            return Fail("channel takes a channel list and one or more setting-value pairs");
        TChannelSet channels;
        if (!ChannelList(words_[1], channels))
            return false;
        for (std::size_t k = 2; k < words_.size(); k += 2) {
            const auto value = ParseNumber(words_[k + 1]);
            if (!value)
                return Fail("setting value is not a finite number");
            double TChannelSignal::*field = nullptr;
            const std::string_view name = words_[k];
            if (IsWord(name, "offset"))
                field = &TChannelSignal::Offset;
            else if (IsWord(name, "amplitude"))
                field = &TChannelSignal::Amplitude;
            else if (IsWord(name, "period")) {
                if (!(*value > 0))
                    return Fail("period must be greater than 0");
                field = &TChannelSignal::Period;
            } else if (IsWord(name, "phase"))
                field = &TChannelSignal::Phase;
            else if (IsWord(name, "noise")) {
                if (*value < 0)
                    return Fail("noise must not be negative");
                field = &TChannelSignal::Noise;
            } else
                return Fail("unknown channel setting");
            for (int i = 0; i < SimChannelCount; ++i)
                if (channels[i])
                    config_.Signals[i].*field = *value;
        }
        return true;
    }

    bool Leads(bool Open)
    {
        if (words_.size() < 2)
            return Fail("open and close take one or more channel lists");
        for (std::size_t k = 1; k < words_.size(); ++k) {
            TChannelSet channels;
            if (!ChannelList(words_[k], channels))
                return false;
            if (Open)
                config_.OpenLeads |= channels;
            else
                config_.OpenLeads &= ~channels;
        }
        return true;
    }

    // "all", "5", "0-31" or several of them joined by commas.
    bool ChannelList(std::string_view List, TChannelSet &Channels)
    {
        while (true) {
            const std::size_t comma = List.find(',');
            const std::string_view item = List.substr(0, comma);
            if (!ChannelItem(item, Channels))
                return false;
            if (comma == std::string_view::npos)
                return true;
            List.remove_prefix(comma + 1);
        }
    }

    bool ChannelItem(std::string_view Item, TChannelSet &Channels)
    {
        if (IsWord(Item, "all")) {
            Channels.set();
            return true;
        }
        const std::size_t dash = Item.find('-');
        const auto first = ParseUnsigned(Item.substr(0, dash));
        const auto last = dash == std::string_view::npos ? first : ParseUnsigned(Item.substr(dash + 1));
        if (!first || !last)
            return Fail("channel must be a number, a range such as 0-31, or all");
        if (*first >= SimChannelCount || *last >= SimChannelCount)
            return Fail("channel numbers run from 0 to 127");
        if (*first > *last)
            return Fail("channel range runs backwards");
        for (std::uint64_t i = *first; i <= *last; ++i)
            Channels.set(i);
        return true;
    }

    TSimConfig &config_;
    const std::vector<std::string_view> &words_;
};

} // namespace

TParseResult ParseConfigText(std::string_view Text)
{
    TParseResult result;
    result.Config = DefaultConfig();

    // Editors on Windows like to start a UTF-8 file with a byte order mark.
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (Text.substr(0, bom.size()) == bom)
        Text.remove_prefix(bom.size());

    std::vector<std::string_view> words;
    std::uint64_t lineNumber = 0;
    while (true) {
        ++lineNumber;
        const std::size_t newline = Text.find('\n');
        std::string_view line = Text.substr(0, newline);
        line = line.substr(0, line.find('#'));

        words.clear();
        std::size_t pos = 0;
        while (pos < line.size()) {
            while (pos < line.size() && IsBlank(line[pos]))
                ++pos;
            const std::size_t start = pos;
            while (pos < line.size() && !IsBlank(line[pos]))
                ++pos;
            if (pos > start)
                words.push_back(line.substr(start, pos - start));
        }

        if (!words.empty()) {
            TLineParser parser(result.Config, words);
            if (!parser.Apply()) {
                result.Ok = false;
                result.Line = static_cast<std::uint32_t>(
                    std::min<std::uint64_t>(lineNumber, std::numeric_limits<std::uint32_t>::max()));
                result.Message = std::move(parser.Error);
                result.Config = DefaultConfig();
                return result;
            }
        }
        if (newline == std::string_view::npos)
            break;
        Text.remove_prefix(newline + 1);
    }
    result.Ok = true;
    return result;
}

} // namespace ZavSim
