// The simulated library's configuration: each channel's signal, the open
// leads, the delivery rate and the block size, the recording to replay, and
// the line format that describes them (see README.md in this folder).
#pragma once

#include "zav/Zav.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ZavSim {

inline constexpr int SimChannelCount = ZAV_CHANNEL_COUNT;
inline constexpr std::uint32_t DefaultBlockSize = SimChannelCount * sizeof(double);
inline constexpr std::uint32_t MaxBlockSize = 16u << 20;
inline constexpr std::uint64_t DefaultSeed = 20240601;
// Longest file name a replay line may give, in bytes: what Windows allows.
inline constexpr std::size_t MaxReplayNameSize = 32767;

struct TChannelSignal {
    double Offset;     // centre of the slow movement
    double Amplitude;  // peak deviation of the slow movement from Offset
    double Period;     // seconds of simulated time per cycle, > 0
    double Phase;      // degrees, position in the cycle at simulated time 0
    double Noise;      // largest deviation the noise adds, >= 0
};

enum class TRateMode {
    Host,     // the rate passed to Zav_StartAcquisition
    Fixed,    // Rate below
    FlatOut,  // no pause between blocks
};

enum class TReplayTiming {
    Recorded,  // each row at its recorded time (the differences of t_s)
    Rate,      // one row per block at the delivery rate in force
};

// A recording whose rows are delivered instead of the generated signals.
struct TReplaySetting {
    std::string File;  // as written, UTF-8; relative to the working folder
    TReplayTiming Timing = TReplayTiming::Recorded;
    bool Loop = false;       // start over after the last row, or stop delivering
    std::uint32_t Line = 0;  // of the statement, for the status when it cannot be read
};

// Faults a device can have, for showing what a check finds: a mains hum
// picked up by a channel, and two channels shorted together.
struct THum {
    double Amplitude = 0;  // peak, added to the channel's signal; 0: none
    double Hz = 0;         // > 0 when Amplitude is not 0
};
inline constexpr int NotShorted = -1;

struct TSimConfig {
    std::array<TChannelSignal, SimChannelCount> Signals;
    std::bitset<SimChannelCount> OpenLeads;
    std::array<THum, SimChannelCount> Hums{};
    // The channel whose value a channel delivers instead of its own (a
    // solder bridge makes both read the same), or NotShorted.
    std::array<int, SimChannelCount> ShortedTo;
    TRateMode RateMode = TRateMode::Host;
    double Rate = 0;  // blocks per second, used when RateMode is Fixed
    std::uint32_t BlockSize = DefaultBlockSize;
    std::uint64_t Seed = DefaultSeed;
    std::optional<TReplaySetting> Replay;
};

TSimConfig DefaultConfig();

struct TParseResult {
    bool Ok = false;
    TSimConfig Config;       // the whole new configuration when Ok
    std::uint32_t Line = 0;  // the first bad line, counted from 1, when not Ok
    std::string Message;     // what is wrong with it, for diagnostics
};

// Builds a configuration from the defaults and Text. Text is taken as raw
// bytes; any content is safe, and only the bytes in the view are read.
TParseResult ParseConfigText(std::string_view Text);

} // namespace ZavSim
