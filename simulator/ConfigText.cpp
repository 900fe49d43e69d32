#include "simulator/ConfigText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace ZavSim {

TSimConfig DefaultConfig()
{
    TSimConfig config;
    config.ShortedTo.fill(NotShorted);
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

// Decimal numbers with one optional sign, a fraction and an exponent;
// infinities, NaN, hex and values beyond the range of a double are refused.
std::optional<double> ParseNumber(std::string_view Word) noexcept
{
    const bool negative = !Word.empty() && Word.front() == '-';
    if (!Word.empty() && (Word.front() == '+' || Word.front() == '-'))
        Word.remove_prefix(1);
    // A digit or the point must follow: this also refuses a second sign.
    if (Word.empty() || !((Word.front() >= '0' && Word.front() <= '9') || Word.front() == '.'))
        return std::nullopt;
    double value = 0;
    const char *end = Word.data() + Word.size();
    auto [ptr, ec] = std::from_chars(Word.data(), end, value);
    if (ec != std::errc() || ptr != end || !std::isfinite(value))
        return std::nullopt;
    return negative ? -value : value;
}

// The words of the text, handed out one at a time and one line at a time.
// A line is never collected into a list: however long it is, reading it
// takes no memory, and a bad one is refused at its first bad word without
// the rest of it being looked at.
class TWords {
public:
    explicit TWords(std::string_view Text) noexcept : text_(Text) {}

    // The next word of the current line; nothing at its end, which is the
    // line end, a comment or the end of the text.
    std::optional<std::string_view> Next() noexcept
    {
        while (pos_ < text_.size() && IsBlank(text_[pos_]))
            ++pos_;
        if (pos_ == text_.size() || text_[pos_] == '\n' || text_[pos_] == '#')
            return std::nullopt;
        const std::size_t start = pos_;
        while (pos_ < text_.size() && !IsBlank(text_[pos_]) && text_[pos_] != '\n' && text_[pos_] != '#')
            ++pos_;
        return text_.substr(start, pos_ - start);
    }

    // A file name: the next word, or everything between double quotes on
    // this line (blanks and '#' included). Nothing when there is no word;
    // an empty view when a quote is left open.
    std::optional<std::string_view> NextName() noexcept
    {
        while (pos_ < text_.size() && IsBlank(text_[pos_]))
            ++pos_;
        if (pos_ == text_.size() || text_[pos_] != '"')
            return Next();
        const std::size_t start = ++pos_;
        while (pos_ < text_.size() && text_[pos_] != '"' && text_[pos_] != '\n')
            ++pos_;
        if (pos_ == text_.size() || text_[pos_] != '"')
            return std::string_view();
        return text_.substr(start, pos_++ - start);
    }

    // Moves to the start of the next line; false when there is none.
    bool NextLine() noexcept
    {
        const std::size_t newline = text_.find('\n', pos_);
        pos_ = newline == std::string_view::npos ? text_.size() : newline + 1;
        return newline != std::string_view::npos;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Reads one statement from its keyword on, applying it to the configuration
// as it goes.
class TLineParser {
public:
    TLineParser(TSimConfig &Config, TWords &Words, std::uint32_t Line) : config_(Config), words_(Words), line_(Line)
    {
    }

    // Applies the line to the configuration; on failure Error says why and
    // the configuration may be partly changed (the caller discards it).
    bool Apply(std::string_view Keyword)
    {
        if (IsWord(Keyword, "rate"))
            return Rate();
        if (IsWord(Keyword, "blocksize"))
            return BlockSize();
        if (IsWord(Keyword, "seed"))
            return Seed();
        if (IsWord(Keyword, "channel"))
            return Channel();
        if (IsWord(Keyword, "open"))
            return Leads(true);
        if (IsWord(Keyword, "close"))
            return Leads(false);
        if (IsWord(Keyword, "replay"))
            return Replay();
        if (IsWord(Keyword, "hum"))
            return Hum();
        if (IsWord(Keyword, "short"))
            return Short();
        return Fail("unknown keyword");
    }

    std::string Error;

private:
    bool Fail(const char *Message)
    {
        Error = Message;
        return false;
    }

    // The one value of a statement that takes exactly one.
    std::optional<std::string_view> OnlyValue()
    {
        const std::optional<std::string_view> value = words_.Next();
        if (!value || words_.Next())
            return std::nullopt;
        return value;
    }

    bool Rate()
    {
        const auto word = OnlyValue();
        if (!word)
            return Fail("rate takes one value");
        if (IsWord(*word, "host")) {
            config_.RateMode = TRateMode::Host;
            return true;
        }
        if (IsWord(*word, "max")) {
            config_.RateMode = TRateMode::FlatOut;
            return true;
        }
        const auto rate = ParseNumber(*word);
        if (!rate || !(*rate > 0))
            return Fail("rate must be a positive number, max or host");
        config_.RateMode = TRateMode::Fixed;
        config_.Rate = *rate;
        return true;
    }

    bool BlockSize()
    {
        const auto word = OnlyValue();
        if (!word)
            return Fail("blocksize takes one value");
        const auto size = ParseUnsigned(*word);
        if (!size || *size > MaxBlockSize)
            return Fail("blocksize must be a whole number of bytes from 0 to 16777216");
        config_.BlockSize = static_cast<std::uint32_t>(*size);
        return true;
    }

    bool Seed()
    {
        const auto word = OnlyValue();
        if (!word)
            return Fail("seed takes one value");
        const auto seed = ParseUnsigned(*word);
        if (!seed)
            return Fail("seed must be a whole number from 0 to 18446744073709551615");
        config_.Seed = *seed;
        return true;
    }

    bool Channel()
    {
        constexpr const char *usage = "channel takes a channel list and one or more setting-value pairs";
        const auto list = words_.Next();
        if (!list)
            return Fail(usage);
        TChannelSet channels;
        if (!ChannelList(*list, channels))
            return false;
        // A line may hold any number of settings: look the channels up once.
        std::array<int, SimChannelCount> listed{};
        std::size_t count = 0;
        for (int i = 0; i < SimChannelCount; ++i)
            if (channels[i])
                listed[count++] = i;
        for (bool first = true;; first = false) {
            const auto name = words_.Next();
            if (!name)
                return first ? Fail(usage) : true;
            const auto word = words_.Next();
            if (!word)
                return Fail(usage);
            const auto value = ParseNumber(*word);
            if (!value)
                return Fail("setting value is not a finite number");
            double TChannelSignal::*field = nullptr;
            if (IsWord(*name, "offset"))
                field = &TChannelSignal::Offset;
            else if (IsWord(*name, "amplitude"))
                field = &TChannelSignal::Amplitude;
            else if (IsWord(*name, "period")) {
                if (!(*value > 0))
                    return Fail("period must be greater than 0");
                field = &TChannelSignal::Period;
            } else if (IsWord(*name, "phase"))
                field = &TChannelSignal::Phase;
            else if (IsWord(*name, "noise")) {
                if (*value < 0)
                    return Fail("noise must not be negative");
                field = &TChannelSignal::Noise;
            } else
                return Fail("unknown channel setting");
            for (std::size_t k = 0; k < count; ++k)
                config_.Signals[listed[k]].*field = *value;
        }
    }

    bool Leads(bool Open)
    {
        for (bool first = true;; first = false) {
            const auto list = words_.Next();
            if (!list)
                return first ? Fail("open and close take one or more channel lists") : true;
            TChannelSet channels;
            if (!ChannelList(*list, channels))
                return false;
            if (Open)
                config_.OpenLeads |= channels;
            else
                config_.OpenLeads &= ~channels;
        }
    }

    // hum <list> <amplitude> <hertz>
    bool Hum()
    {
        constexpr const char *usage = "hum takes a channel list, an amplitude and a frequency in Hz";
        const auto list = words_.Next();
        const auto amplitudeWord = words_.Next();
        const auto hzWord = words_.Next();
        if (!list || !amplitudeWord || !hzWord || words_.Next())
            return Fail(usage);
        TChannelSet channels;
        if (!ChannelList(*list, channels))
            return false;
        const auto amplitude = ParseNumber(*amplitudeWord);
        const auto hz = ParseNumber(*hzWord);
        if (!amplitude || !hz)
            return Fail("hum amplitude and frequency must be finite numbers");
        if (!(*hz > 0))
            return Fail("hum frequency must be greater than 0");
        for (int i = 0; i < SimChannelCount; ++i)
            if (channels[i])
                config_.Hums[static_cast<std::size_t>(i)] = {*amplitude, *hz};
        return true;
    }

    // short <from> <to>: channel <to> delivers channel <from>'s value.
    bool Short()
    {
        const auto fromWord = words_.Next();
        const auto toWord = words_.Next();
        if (!fromWord || !toWord || words_.Next())
            return Fail("short takes two channel numbers");
        const auto from = ParseUnsigned(*fromWord);
        const auto to = ParseUnsigned(*toWord);
        if (!from || !to || *from >= SimChannelCount || *to >= SimChannelCount)
            return Fail("short takes two channel numbers from 0 to 127");
        if (*from == *to)
            return Fail("short takes two different channels");
        // One level only: a channel that delivers another's value is not
        // itself a source, so the order of the lines cannot make a chain.
        if (config_.ShortedTo[*from] != NotShorted)
            return Fail("short: the first channel is already shorted to another");
        for (int source : config_.ShortedTo)
            if (source == static_cast<int>(*to))
                return Fail("short: the second channel already feeds another");
        config_.ShortedTo[*to] = static_cast<int>(*from);
        return true;
    }

    // replay <file> [recorded|rate] [once|loop]
    bool Replay()
    {
        const auto name = words_.NextName();
        if (!name)
            return Fail("replay takes a file name, then optionally recorded or rate, and once or loop");
        if (name->empty())
            return Fail("replay file name is empty or its closing quote is missing");
        if (name->size() > MaxReplayNameSize)
            return Fail("replay file name is longer than 32767 bytes");
        // Bytes above 127 are the name's UTF-8; control bytes belong to no name.
        if (std::any_of(name->begin(), name->end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
            return Fail("replay file name holds a control character");
        TReplaySetting replay;
        replay.File.assign(name->data(), name->size());
        replay.Line = line_;
        bool timed = false, repeated = false;
        while (const auto word = words_.Next()) {
            const bool timing = IsWord(*word, "recorded") || IsWord(*word, "rate");
            const bool repeat = IsWord(*word, "once") || IsWord(*word, "loop");
            if (!timing && !repeat)
                return Fail("replay takes recorded or rate, and once or loop, after the file name");
            if ((timing && timed) || (repeat && repeated))
                return Fail("replay takes one of recorded and rate, and one of once and loop");
            if (timing)
                replay.Timing = IsWord(*word, "rate") ? TReplayTiming::Rate : TReplayTiming::Recorded;
            else
                replay.Loop = IsWord(*word, "loop");
            timed = timed || timing;
            repeated = repeated || repeat;
        }
        config_.Replay = std::move(replay);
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
    TWords &words_;
    std::uint32_t line_;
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

    TWords words(Text);
    std::uint64_t lineNumber = 0;
    do {
        ++lineNumber;
        const std::optional<std::string_view> keyword = words.Next();
        if (!keyword)
            continue;  // blank or comment only
        const auto line = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(lineNumber, std::numeric_limits<std::uint32_t>::max()));
        TLineParser parser(result.Config, words, line);
        if (!parser.Apply(*keyword)) {
            result.Ok = false;
            result.Line = line;
            result.Message = std::move(parser.Error);
            result.Config = DefaultConfig();
            return result;
        }
    } while (words.NextLine());
    result.Ok = true;
    return result;
}

} // namespace ZavSim
