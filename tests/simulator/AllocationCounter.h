// Counts the heap memory the whole process holds, so that a test can tell how
// much a call needed at its peak. The counting replaces the global operator
// new and delete of the program it is linked into.
#pragma once

#include <cstddef>

namespace AllocationCounter {

// Bytes allocated through operator new and not yet released, process-wide.
std::size_t InUse() noexcept;

// Most bytes in use since the last ResetPeak (or since the start).
std::size_t Peak() noexcept;

// Starts a new peak from what is in use now.
void ResetPeak() noexcept;

} // namespace AllocationCounter
