// The one monotonic clock of the measurement side: delivery times of the
// stream's health and of channel traces. Tests put a clock of their own in
// its place.
#pragma once

#include <cstdint>

using TClockFunction = std::int64_t (*)() noexcept;

// Nanoseconds on a monotonic clock.
std::int64_t ClockNow() noexcept;

// Replaces the clock (nullptr: the steady clock again). Not for use while
// deliveries run.
void SetClock(TClockFunction Clock) noexcept;
