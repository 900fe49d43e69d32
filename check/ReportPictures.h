// The pictures of a check's report page: the correlation of every pair of
// channels as one image, the pairs that look connected, and the spectrum of
// a channel. Each is a piece of HTML (inline SVG, the image a data: URI),
// so that the page stays one self-contained file.
#pragma once

#include "check/CheckStats.h"

#include <string>

// The levels at which a pair is listed: |r| at least CorrelatedLevel, or a
// bridge at most BridgedLevel (the built-in rule's).
inline constexpr double CorrelatedLevel = 0.95;
inline constexpr double BridgedLevel = 0.05;

// The 128 x 128 correlation matrix, one pixel a pair on a diverging
// colour-blind-safe scale (purple -1, white 0, orange +1; grey: no value),
// labelled by block of 32 channels, with its scale.
std::string CorrelationPicture(const TCheckStats &Stats);
// The pairs past either level, a row each (channels, bridge, r): every
// bridged pair, the least bridge first, then the MaxCorrelatedListed most
// strongly correlated others (channels that see one slow signal may be many).
inline constexpr std::size_t MaxCorrelatedListed = 16;
std::string PairList(const TCheckStats &Stats);
// Channel's spectrum at the check's rate on a log scale, the mains band
// shaded; "" where it has none.
std::string SpectrumPlot(const TCheckStats &Stats, int Channel);
