/*
 * Keeps samples in a fixed ring that overwrites its oldest entry when full; Traces points each
 * recorded channel at its ring.
 */
#include "state/ChannelTrace.h"

#include <mutex>

std::array<TChannelTrace *, ChannelCount> Traces{};

TChannelTrace::TChannelTrace() : samples_(std::make_unique<TTraceSample[]>(Capacity))
{
}

void TChannelTrace::Append(const TTraceSample &Sample) noexcept
{
    if (count_ > 0) {
        // Adding Capacity first avoids unsigned wrap: next_ 0 gives slot 8191.
        const TTraceSample &last = samples_[(next_ + Capacity - 1) % Capacity];
        if (Sample.Time - last.Time < MinSpacing) return;
    }
    samples_[next_] = Sample;
    next_ = (next_ + 1) % Capacity;
    if (count_ < Capacity) ++count_;
}

std::vector<TTraceSample> TChannelTrace::Snapshot(std::int64_t Now) const
{
    std::vector<TTraceSample> result;
    result.reserve(count_);
    for (std::size_t k = 0; k < count_; ++k) {
        // Oldest first: slot 0 until the ring fills, since next_ then equals count_, and next_
        // itself afterwards.
        const TTraceSample &sample = samples_[(next_ + Capacity - count_ + k) % Capacity];
        if (Now - sample.Time <= Span) result.push_back(sample);
    }
    return result;
}

void TChannelTrace::Clear() noexcept
{
    next_ = count_ = 0;
}

void SetTrace(int Channel, TChannelTrace *Trace)
{
    std::lock_guard lock(DataMutex);
    Traces[static_cast<std::size_t>(Channel)] = Trace;
}
