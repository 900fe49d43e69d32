/*
 * Ties a check's life to the delivery's tap: the constructor attaches it, End detaches and
 * finishes it once, and the verdict then weighs how it ended.
 */
#include "check/LiveCheck.h"

#include "acquisition/Delivery.h"

#include <chrono>

TVerdict JudgeCheck(const TCheckStats &Stats, const TLimits &Limits, const TCheckEnd &End)
{
    TVerdict verdict = Judge(Stats, Limits);
    if (!End.Complete) verdict.Passed = false;
    return verdict;
}

TLiveCheck::TLiveCheck(const TRecordingInfo &Info, std::int64_t Origin, TCheckSettings Settings)
    : check_(Origin, {.Settings = std::move(Settings)})
{
    run_.Info = Info;
    run_.Source = "live";
    run_.Started = std::chrono::system_clock::now();
    // Done last, as blocks may be offered from here on.
    SetBlockTap(TTapSlot::Check, &check_);
}

TLiveCheck::~TLiveCheck()
{
    // The tap was given a pointer to check_, which is about to be destroyed.
    if (!ended_) SetBlockTap(TTapSlot::Check, nullptr);
}

TCheckStats TLiveCheck::Snapshot() const
{
    return stats_ ? *stats_ : check_.Snapshot();
}

void TLiveCheck::End(const TCheckEnd &How)
{
    // A second call changes nothing: the first ending stands.
    if (ended_) return;
    // Let go first: once the delivery routine no longer offers blocks, the
    // check folds in every one it was offered.
    SetBlockTap(TTapSlot::Check, nullptr);
    run_.Stopped = std::chrono::system_clock::now();
    stats_ = check_.Finish();
    run_.EndedBy = How.Text;
    ended_ = How;
}
