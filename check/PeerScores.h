// A channel against its peers: how far its figure lies from the other
// channels' in robust units, so that one channel unlike the rest stands out
// without anyone knowing in advance what the figure should be.
#pragma once

#include "state/ChannelTable.h"

#include <array>
#include <optional>

using TChannelFigures = std::array<std::optional<double>, ChannelCount>;

// Each figure's robust z-score against all the figures there are:
//   (x - median) / (1.4826 × MAD),
// MAD being the median absolute deviation from the median (1.4826 makes it
// the standard deviation of normal data). Where more than half the figures
// are equal the MAD is 0; the scale is then 1.2533 × the mean absolute
// deviation (the same for normal data), and where that is 0 too (all equal)
// every score is 0. A channel without the figure has no score; an infinite
// figure scores an infinity of its sign. Never NaN.
TChannelFigures RobustZ(const TChannelFigures &Figures);
