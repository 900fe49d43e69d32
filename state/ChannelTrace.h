// The recent history of a channel whose trend is on show: what each delivery
// made of it, with the delivery's time. Kept only for channels whose trend
// window is open, so that the other channels cost nothing.
#pragma once

#include "state/ChannelTable.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct TTraceSample {
    std::int64_t Time;  // ClockNow() of the delivery
    double Latest, Avg16, Avg256;
};

class TChannelTrace {
public:
    // Span the trace covers, and how many samples it holds at most: above
    // Capacity / Span deliveries a second, samples closer than Span /
    // Capacity after the last one kept are passed over.
    static constexpr std::int64_t Span = 30'000'000'000;  // 30 s
    static constexpr std::size_t Capacity = 8192;
    static constexpr std::int64_t MinSpacing = Span / static_cast<std::int64_t>(Capacity);

    TChannelTrace();

    // Called with DataMutex held.
    void Append(const TTraceSample &Sample) noexcept;
    // The samples of the last Span before Now, oldest first. DataMutex held.
    std::vector<TTraceSample> Snapshot(std::int64_t Now) const;
    void Clear() noexcept;

private:
    std::unique_ptr<TTraceSample[]> samples_;
    std::size_t next_ = 0, count_ = 0;
};

// The trace of each channel, or null while its trend is not open. Read and
// written under DataMutex; UpdateChannel appends to it.
extern std::array<TChannelTrace *, ChannelCount> Traces;

// Starts (or stops, with nullptr) recording channel Channel into Trace. Takes
// DataMutex, so that a delivery in progress never sees a trace half set up
// or already gone.
void SetTrace(int Channel, TChannelTrace *Trace);
