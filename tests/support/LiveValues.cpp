/*
 * Folds simulated blocks into the shared Channels table under DataMutex and keeps copies of it,
 * which ShowFrame can put back later.
 */
#include "tests/support/LiveValues.h"

#include "simulator/ConfigText.h"
#include "simulator/SignalGenerator.h"

#include <mutex>

std::vector<TChannelFrame> LiveFrames(int Count, double Rate, int Warmup)
{
    const ZavSim::TSimConfig config = ZavSim::DefaultConfig();
    ZavSim::TBlockValues block{};
    std::vector<TChannelFrame> frames;
    frames.reserve(static_cast<std::size_t>(Count));

    std::lock_guard lock(DataMutex);
    ResetChannels();
    // Warm-up blocks use up indices and time too: with Warmup 200 and Rate 50, the first frame
    // kept is index 200, at 4 seconds.
    for (int index = 0; index < Warmup + Count; ++index) {
        ZavSim::ComputeBlock(config, false, static_cast<std::uint64_t>(index), index / Rate, block);
        for (int i = 0; i < ChannelCount; ++i)
            UpdateChannel(Channels[static_cast<std::size_t>(i)], block[static_cast<std::size_t>(i)]);
        if (index >= Warmup)
            frames.push_back(Channels);
    }
    ResetChannels();
    return frames;
}

void ShowFrame(const TChannelFrame &Frame)
{
    std::lock_guard lock(DataMutex);
    Channels = Frame;
}
