// The hand-over between the delivery routine and the recorder's writer: a
// ring of preallocated slots with one producer (the library's thread) and
// one consumer (the writer). Pushing never waits, never locks and never
// allocates; a full ring refuses the block and counts it as dropped.
#pragma once

#include "zav/Zav.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>

struct TRecordedBlock {
    static constexpr std::size_t MaxValues = ZAV_CHANNEL_COUNT;
    std::uint64_t Index;  // the block's place in the run, from 0
    std::int64_t Time;    // ClockNow() of the delivery
    std::uint32_t Count;  // values the block held, up to MaxValues
    double Values[MaxValues];
};

class TBlockQueue {
public:
    // Capacity is rounded up to a power of two.
    explicit TBlockQueue(std::size_t Capacity)
        : mask_(std::bit_ceil(std::max<std::size_t>(Capacity, 2)) - 1),
          // Not zeroed: the pages of slots never used stay untouched.
          slots_(std::make_unique_for_overwrite<TRecordedBlock[]>(mask_ + 1))
    {
    }

    // Producer side.
    bool TryPush(std::uint64_t Index, std::int64_t Time, const double *Values, std::size_t Count) noexcept
    {
        const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - headCache_ > mask_) {
            headCache_ = head_.load(std::memory_order_acquire);
            if (tail - headCache_ > mask_) {
                dropped_.store(dropped_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
                return false;
            }
        }
        TRecordedBlock &slot = slots_[tail & mask_];
        slot.Index = Index;
        slot.Time = Time;
        slot.Count = static_cast<std::uint32_t>(std::min(Count, TRecordedBlock::MaxValues));
        if (slot.Count) std::memcpy(slot.Values, Values, slot.Count * sizeof(double));
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    // Consumer side: the oldest block, or null when the ring is empty; it
    // stays valid until Pop.
    const TRecordedBlock *Front() noexcept
    {
        const std::uint64_t head = head_.load(std::memory_order_relaxed);
        if (head == tailCache_) {
            tailCache_ = tail_.load(std::memory_order_acquire);
            if (head == tailCache_) return nullptr;
        }
        return &slots_[head & mask_];
    }
    void Pop() noexcept { head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

    // Blocks refused because the ring was full (read from any thread).
    std::uint64_t Dropped() const noexcept { return dropped_.load(std::memory_order_relaxed); }
    std::size_t Capacity() const noexcept { return mask_ + 1; }

private:
    const std::size_t mask_;
    std::unique_ptr<TRecordedBlock[]> slots_;
    // Each side's index on a cache line of its own, beside its cached copy
    // of the other side's, so that the two threads do not share lines.
    alignas(64) std::atomic<std::uint64_t> tail_{0};
    std::uint64_t headCache_ = 0;
    std::atomic<std::uint64_t> dropped_{0};
    alignas(64) std::atomic<std::uint64_t> head_{0};
    std::uint64_t tailCache_ = 0;
};

// How a consumer of the queue waits while it is idle: it looks less and less
// often, up to every Longest. A pass that took at least Flood blocks starts
// over from 1 ms; after a smaller one the consumer looks again at once and
// then keeps its pace, so that a steady trickle of blocks does not wake it
// more often than every Longest.
class TIdleBackOff {
public:
    explicit TIdleBackOff(std::chrono::milliseconds Longest, std::size_t Flood = 1) : longest_(Longest), flood_(Flood)
    {
    }

    // After a pass over the queue that took Taken blocks: sleeps when it
    // took none, longer each time up to the bound.
    void After(std::size_t Taken)
    {
        if (Taken >= flood_) {
            sleep_ = std::chrono::milliseconds(1);
            return;
        }
        if (Taken != 0) return;
        std::this_thread::sleep_for(sleep_);
        sleep_ = std::min(sleep_ * 2, longest_);
    }

private:
    std::chrono::milliseconds longest_;
    std::size_t flood_;
    std::chrono::milliseconds sleep_{1};
};
