// Channel tables as the window sees them during a run on the simulated
// library: its default signals delivered at a steady rate and folded into
// the table by the program's own update, so the averages are the real ones.
#pragma once

#include "state/ChannelTable.h"

#include <array>
#include <vector>

using TChannelFrame = std::array<TChannelReading, ChannelCount>;

// The table after each of Count consecutive blocks at Rate blocks per second,
// starting from a table that has already taken Warmup blocks (so every cell
// holds a value). Leaves Channels reset.
std::vector<TChannelFrame> LiveFrames(int Count, double Rate, int Warmup = 200);

// Copies Frame into Channels under DataMutex.
void ShowFrame(const TChannelFrame &Frame);
