/*
 * Reads time through a replaceable function pointer, initially the steady clock.
 */
#include "state/Clock.h"

#include <atomic>
#include <chrono>

namespace {

std::int64_t SteadyNow() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<TClockFunction> Clock{SteadyNow};

} // namespace

std::int64_t ClockNow() noexcept
{
    // Relaxed order makes only the pointer load atomic; it orders no other data.
    return Clock.load(std::memory_order_relaxed)();
}

void SetClock(TClockFunction NewClock) noexcept
{
    Clock.store(NewClock ? NewClock : SteadyNow);
}
