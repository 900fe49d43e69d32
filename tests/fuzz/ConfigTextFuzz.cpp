// The simulated library's configuration text: any bytes are either a whole new
// configuration that the signal generator can use, or a bad line whose number
// the library reports; nothing is read outside the text. A replay line names
// a file, which the library either replays or reports by that line's number.
#include "simulator/ConfigText.h"
#include "tests/fuzz/FuzzSupport.h"
#include "simulator/SignalGenerator.h"
#include "simulator/SimStatus.h"
#include "zav/Zav.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace FuzzSupport;
using namespace ZavSim;

namespace {

std::size_t LineCount(std::string_view Text)
{
    return static_cast<std::size_t>(std::count(Text.begin(), Text.end(), '\n')) + 1;
}

void CheckConfig(const TSimConfig &Config, std::string_view Text)
{
    for (int i = 0; i < SimChannelCount; ++i) {
        const TChannelSignal &s = Config.Signals[i];
        if (!std::isfinite(s.Offset) || !std::isfinite(s.Amplitude) || !std::isfinite(s.Phase) ||
            !std::isfinite(s.Period) || !(s.Period > 0) || !std::isfinite(s.Noise) || s.Noise < 0)
            Fail("channel " + std::to_string(i) + " accepted with an unusable signal from " + Printable(Text));
    }
    if (Config.BlockSize > MaxBlockSize) Fail("block size beyond the limit from " + Printable(Text));
    if (Config.RateMode == TRateMode::Fixed && !(Config.Rate > 0 && std::isfinite(Config.Rate)))
        Fail("fixed rate that is not a positive number from " + Printable(Text));
    if (Config.Replay) {
        const std::string &file = Config.Replay->File;
        if (file.empty() || file.size() > MaxReplayNameSize ||
            std::any_of(file.begin(), file.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
            Fail("replay of an impossible file name from " + Printable(Text));
        if (Config.Replay->Line < 1 || Config.Replay->Line > LineCount(Text))
            Fail("replay line outside the text " + Printable(Text));
    }

    // The generator under this configuration, written into a block of exactly
    // the configured size (capped to keep the run quick). Extreme settings may
    // make values overflow to an infinity, but a closed lead never reads as
    // missing; an open lead under break detection always does.
    TBlockValues values{};
    const std::uint32_t size = std::min<std::uint32_t>(Config.BlockSize, 4096);
    std::vector<unsigned char> block(size);
    for (const std::uint64_t index : {std::uint64_t{0}, std::uint64_t{1}, ~std::uint64_t{0}}) {
        for (const bool detect : {false, true}) {
            ComputeBlock(Config, detect, index, static_cast<double>(index) / 20.0, values);
            EncodeBlock(values, block.data(), size);
            for (int i = 0; i < SimChannelCount; ++i) {
                if (detect && Config.OpenLeads[i] && !std::isnan(values[i]))
                    Fail("open lead " + std::to_string(i) + " not missing under break detection");
                if (!Config.OpenLeads[i] && std::isnan(values[i]))
                    Fail("closed lead " + std::to_string(i) + " reads as missing from " + Printable(Text));
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    const auto copy = ExactCopy(Data, Size);
    const std::string_view text(reinterpret_cast<const char *>(copy.get()), Size);

    const TParseResult parsed = ParseConfigText(text);
    if (parsed.Ok) {
        CheckConfig(parsed.Config, text);
    } else {
        if (parsed.Line < 1 || parsed.Line > LineCount(text))
            Fail("bad line " + std::to_string(parsed.Line) + " outside the text " + Printable(text));
        if (parsed.Message.empty()) Fail("bad line without a message: " + Printable(text));
    }

    // Through the library's entry point, as the host passes it: the bytes and
    // one zero byte that the size does not count.
    std::unique_ptr<char[]> hostText;
    if (Size != 0) {
        hostText = std::make_unique<char[]>(Size + 1);
        std::memcpy(hostText.get(), Data, Size);
        hostText[Size] = '\0';
    }
    const TZavStatus status = Zav_ConfigureChannels(hostText.get(), static_cast<std::uint32_t>(Size));
    TZavStatus expected = parsed.Ok ? StatusOk : BadLineStatus(parsed.Line);
    // Whether the named file is a recording is the file system's affair.
    if (parsed.Ok && parsed.Config.Replay && status == BadReplayStatus(parsed.Config.Replay->Line))
        expected = status;
    if (status != expected)
        Fail("Zav_ConfigureChannels gave " + std::to_string(status) + ", expected " + std::to_string(expected) +
             " for " + Printable(text));
    return 0;
}
