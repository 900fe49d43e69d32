// How the library's stream is doing while Run is ticked: blocks delivered,
// blocks too short to fill every channel, the delivery rate over the last
// second and the time since the last block. The delivery routine counts with
// atomics only; the window samples about once a second.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Zeroes the counts and starts the clock of a new run (window thread).
void ResetStreamHealth() noexcept;

// One delivery; Short when it did not fill all channels (delivery thread).
// Returns the delivery's index in the run, from 0.
std::uint64_t CountDelivery(bool Short) noexcept;

struct TStreamHealth {
    double Rate = 0;             // blocks a second over the last second
    std::uint64_t Blocks = 0;    // since the run started
    std::uint64_t ShortBlocks = 0;
    bool AnyBlock = false;
    double SecondsSinceLast = 0; // since the last block, or since the start
    bool Stalled = false;        // more than a second without a block
};

// Samples the counts on the window thread and works out the rate from the
// samples of about a second ago.
class TStreamHealthMeter {
public:
    TStreamHealth Sample();
    void Reset();

private:
    struct TPoint {
        std::int64_t Time;
        std::uint64_t Blocks;
    };
    std::vector<TPoint> history_;
    std::uint64_t run_ = 0;  // which run the history belongs to
};

// The health line, numbers written with the user's decimal separator:
// "19.9 blocks/s · 1,234 blocks · last 0.04 s ago", then " · 3 short
// blocks" when there were any.
std::string StreamHealthText(const TStreamHealth &Health, const std::string &Separator);
