// A recording to replay, read whole when the configuration that names it is
// accepted, so that delivering its rows needs no file access and a file that
// cannot be read is refused with the configuration.
#pragma once

#include "simulator/ConfigText.h"
#include "simulator/SignalGenerator.h"

#include <chrono>
#include <memory>
#include <vector>

namespace ZavSim {

struct TReplayRow {
    // Seconds from the start of a pass through the recording to this row's
    // delivery: never less than the row before's.
    double Due;
    TBlockValues Values;
};

struct TReplay {
    std::vector<TReplayRow> Rows;  // never empty
    TReplayTiming Timing = TReplayTiming::Recorded;
    bool Loop = false;
};

// The first row waits as long after a start as it came after its recording
// began, but no longer than this: a recording cut out of a longer one does
// not keep the run silent for the time it was cut from.
inline constexpr double MaxFirstRowWait = 1.0;

// Reads every row of the recording Setting names. Throws ERecordFileError
// when it cannot be read, is malformed or holds no rows, std::bad_alloc when
// it does not fit in memory.
std::shared_ptr<const TReplay> LoadReplay(const TReplaySetting &Setting);

} // namespace ZavSim
