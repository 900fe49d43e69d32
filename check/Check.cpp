#include "check/Check.h"

#include "recording/RecordFormat.h"

#include <algorithm>
#include <chrono>

TCheck::TCheck(std::int64_t Origin, TCheckOptions Options)
    : origin_(Origin), queue_(Options.QueueCapacity), stats_(std::move(Options.Settings)), folder_([this] { Fold(); })
{
}

TCheck::~TCheck()
{
    if (folder_.joinable()) Finish();
}

void TCheck::Offer(std::uint64_t Index, std::int64_t Stamp, const double *Values, std::size_t Count) noexcept
{
    offered_.store(offered_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    queue_.TryPush(Index, Stamp, Values, Count);
}

namespace {

// Blocks folded under one hold of the lock, so that a reader of the
// statistics never waits long for it.
constexpr std::size_t FoldBatch = 1024;

} // namespace

void TCheck::Fold()
{
    // Nothing waits for a block's folding but the next look at the
    // statistics, a fifth of a second away in the window: a trickle of
    // blocks wakes the thread at most every 32 ms, and only a full batch (a
    // flood, which fills at most 32 ms of the queue before it is seen)
    // makes it look again at once.
    TIdleBackOff idle(std::chrono::milliseconds(32), FoldBatch);
    for (;;) {
        // Read before draining: once the delivery routine has let go and
        // the queue is empty, nothing more can come.
        const bool stopping = stop_.load();
        std::size_t taken = 0;
        {
            std::lock_guard lock(statsMutex_);
            while (taken < FoldBatch) {
                const TRecordedBlock *block = queue_.Front();
                if (!block) break;
                stats_.Add(RecordSeconds(block->Time, origin_), block->Values, block->Count,
                           block->Count < TRecordedBlock::MaxValues);
                queue_.Pop();
                ++taken;
            }
        }
        if (stopping && taken == 0) break;
        idle.After(taken);
    }
}

TCheckStats TCheck::Snapshot() const
{
    std::lock_guard lock(statsMutex_);
    TCheckStats copy = stats_;
    copy.Stream().AddUncounted(queue_.Dropped());
    return copy;
}

TCheckStats TCheck::Finish()
{
    if (folder_.joinable()) {
        stop_.store(true);
        folder_.join();
    }
    return Snapshot();
}
