// A check on the running delivery, from its start to how it ended, as the
// check window and zavcheck both run one: a TCheck on the delivery's Check
// tap (beside the grid and any recording), snapshots while it runs, and at
// the end the tap let go, every offered block folded in, the run's times
// and ending kept for the report. How a check ended decides whether its
// verdict may pass: one that did not cover what it was asked to never does.
#pragma once

#include "check/Check.h"
#include "check/Limits.h"
#include "check/Report.h"
#include "check/Verdict.h"
#include "recording/Sidecar.h"

#include <cstdint>
#include <optional>

// How a check ended: the report's words for it, and whether the check
// covered what it was asked to.
struct TCheckEnd {
    const char *Text;
    bool Complete;
};

namespace CheckEnd {
inline constexpr TCheckEnd SecondsElapsed{"seconds elapsed", true};
inline constexpr TCheckEnd StoppedByOperator{"stopped by the operator", true};
inline constexpr TCheckEnd EndOfRecording{"end of recording", true};
inline constexpr TCheckEnd Interrupted{"interrupted", false};
inline constexpr TCheckEnd RecordingFailed{"recording failed", false};
inline constexpr TCheckEnd RunStopped{"run stopped", false};
inline constexpr TCheckEnd WindowClosed{"window closed", false};
} // namespace CheckEnd

// The verdict on Stats by Limits, for a check that ended as End: the rules
// judged as Judge does, and never a pass when the check is incomplete.
TVerdict JudgeCheck(const TCheckStats &Stats, const TLimits &Limits, const TCheckEnd &End);

class TLiveCheck {
public:
    // Attaches a check to the delivery's Check tap: from now on every
    // delivered block is offered to it, its time counted from Origin (a
    // ClockNow(): a recording's start when one is made at once, so that
    // both hold the same times). Info: what the run was started with.
    TLiveCheck(const TRecordingInfo &Info, std::int64_t Origin, TCheckSettings Settings = {});
    // A check not ended lets go of the tap.
    ~TLiveCheck();
    TLiveCheck(const TLiveCheck &) = delete;
    TLiveCheck &operator=(const TLiveCheck &) = delete;

    bool Ended() const { return ended_.has_value(); }
    // The statistics so far; after End, the final ones.
    TCheckStats Snapshot() const;
    // Lets go of the tap and folds in every block that was offered; the
    // run's stop time and ending are kept. Once.
    void End(const TCheckEnd &How);

    // The run for the report: "live", what it was started with, its start,
    // and after End its stop and ending.
    const TCheckRun &Run() const { return run_; }
    // After End: the final statistics, and the verdict on them.
    const TCheckStats &Stats() const { return *stats_; }
    TVerdict Judged(const TLimits &Limits) const { return JudgeCheck(*stats_, Limits, *ended_); }

private:
    TCheckRun run_;
    TCheck check_;
    std::optional<TCheckStats> stats_;
    std::optional<TCheckEnd> ended_;
};
