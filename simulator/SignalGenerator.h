// The values the simulated library delivers: a pure function of the
// configuration, the break-detect state and the block's place in the run, so
// that two runs with the same settings deliver the same blocks.
#pragma once

#include "simulator/ConfigText.h"

#include <array>
#include <cstdint>

namespace ZavSim {

using TBlockValues = std::array<double, SimChannelCount>;

// An open lead without break detection reads as a floating input: values
// anywhere in +-FloatingInputSpan, a fresh one every block.
inline constexpr double FloatingInputSpan = 5000.0;

// Detection is on exactly for a finite threshold above zero.
bool BreakDetectOn(double Threshold) noexcept;

// Values of block number Index (counted from 0 at each start) taken at Time
// seconds of simulated time.
void ComputeBlock(const TSimConfig &Config, bool DetectBreaks, std::uint64_t Index, double Time,
                  TBlockValues &Values) noexcept;

// Writes the first min(Size, 1024) bytes of the block: the values as
// little-endian doubles, cut short if Size ends inside one.
void EncodeBlock(const TBlockValues &Values, unsigned char *Block, std::uint32_t Size) noexcept;

} // namespace ZavSim
