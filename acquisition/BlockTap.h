// What the delivery routine hands every delivered block to, besides the
// channel table: a recording, a check. Implemented above acquisition, so
// that the delivery routine knows none of them.
#pragma once

#include <cstddef>
#include <cstdint>

class TBlockTap {
public:
    // Delivery thread: the block's first Count values (0 to 128; fewer than
    // 128 for a short block) with its index in the run and its delivery
    // time (ClockNow, read once per block, so that every tap sees the same
    // time). Must not wait, lock or allocate.
    virtual void Offer(std::uint64_t Index, std::int64_t Stamp, const double *Values, std::size_t Count) noexcept = 0;

protected:
    ~TBlockTap() = default;
};

// The places a tap can be attached; each holds one tap at a time, and all
// of them see the same blocks.
enum class TTapSlot { Record, Check };
