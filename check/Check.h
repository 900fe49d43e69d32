// A check running on the delivered blocks: the delivery routine offers each
// block to it as a tap; a bounded queue takes it to a thread of the check's
// own, which folds it into the statistics. Offering never waits, locks or
// allocates; a block the full queue refuses is counted as uncounted, never
// skipped silently.
#pragma once

#include "acquisition/BlockQueue.h"
#include "acquisition/BlockTap.h"
#include "check/CheckStats.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

struct TCheckOptions {
    // Over a second and a half at 10,000 blocks a second; the folding
    // itself keeps up with far more.
    std::size_t QueueCapacity = 16384;
    TCheckSettings Settings;
};

class TCheck final : public TBlockTap {
public:
    // Origin: the ClockNow() the block times are counted from, in seconds
    // (a recording's start, to check what it records with the same times).
    explicit TCheck(std::int64_t Origin, TCheckOptions Options = {});
    ~TCheck();
    TCheck(const TCheck &) = delete;
    TCheck &operator=(const TCheck &) = delete;

    // Delivery thread. Must not be called during or after Finish.
    void Offer(std::uint64_t Index, std::int64_t Stamp, const double *Values, std::size_t Count) noexcept override;

    // Any thread: the blocks offered so far.
    std::uint64_t Offered() const { return offered_.load(std::memory_order_relaxed); }
    // Any thread: the statistics of the blocks folded in so far.
    TCheckStats Snapshot() const;
    // Folds what is queued and stops the thread; the statistics of every
    // offered block (the uncounted ones counted as such). Call once the
    // delivery routine has let go of the check.
    TCheckStats Finish();

private:
    void Fold();

    std::int64_t origin_;
    TBlockQueue queue_;
    std::atomic<std::uint64_t> offered_{0};
    mutable std::mutex statsMutex_;
    TCheckStats stats_;
    std::atomic<bool> stop_{false};
    std::thread folder_;
};
