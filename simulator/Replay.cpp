/*
 * Turns a recording into rows held in memory, each with its values and the second of the pass at
 * which it is due. Later rows keep their recorded distance from the first, whose own wait is
 * capped.
 */
#include "simulator/Replay.h"

#include "recording/RecordingReader.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

namespace ZavSim {

std::shared_ptr<const TReplay> LoadReplay(const TReplaySetting &Setting)
{
    // The configuration text is UTF-8 whatever the system's code page.
    const std::u8string name(Setting.File.begin(), Setting.File.end());
    TRecordingReader reader{std::filesystem::path(name)};

    auto replay = std::make_shared<TReplay>();
    replay->Timing = Setting.Timing;
    replay->Loop = Setting.Loop;
    if (reader.Rows()) replay->Rows.reserve(static_cast<std::size_t>(*reader.Rows()));
    TRecordedRow row;
    double first = 0;
    while (reader.Next(row)) {
        TReplayRow &next = replay->Rows.emplace_back();
        // The new row is already counted here, so the one before it sits at size() - 2.
        if (replay->Rows.size() == 1) {
            first = row.Seconds;
            // Rows recorded at 5.0, 5.5 and 5.2 s become due at 1.0, 1.5 and 1.5 s.
            next.Due = std::clamp(row.Seconds, 0.0, MaxFirstRowWait);
        } else {
            // Rows out of order in time are delivered at once, in file order.
            next.Due = std::max(replay->Rows[replay->Rows.size() - 2].Due,
                                replay->Rows.front().Due + (row.Seconds - first));
        }
        static_assert(sizeof next.Values == sizeof row.Values);
        std::memcpy(next.Values.data(), row.Values, sizeof row.Values);
    }
    if (replay->Rows.empty())
        throw ERecordFileError(reader.File().string() + ": holds no rows to replay");
    replay->Rows.shrink_to_fit();
    return replay;
}

} // namespace ZavSim
