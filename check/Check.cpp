#include "Check.h"

#include "RecordFormat.h"

#include <algorithm>
#include <chrono>

TCheck::TCheck(std::int64_t Origin, TCheckOptions Options)
    : origin_(Origin), queue_(Options.QueueCapacity), folder_([this] { Fold(); })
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

void TCheck::Fold()
{
    TIdleBackOff idle;
    for (;;) {
        // Read before draining: once the delivery routine has let go and
        // the queue is empty, nothing more can come.
        const bool stopping = stop_.load();
        std::size_t taken = 0;
        {
            std::lock_guard lock(statsMutex_);
            // A bounded batch, so that a reader of the statistics never
            // waits long for the lock.
            while (taken < 1024) {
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
