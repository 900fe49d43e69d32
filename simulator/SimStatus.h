// Status codes of the simulated library. The host lists configuration
// statuses as 8 hexadecimal digits, so the line number of a bad line is
// packed in binary-coded decimal: line 42 shows as "10000042".
#pragma once

#include "zav/Zav.h"

#include <cstdint>

namespace ZavSim {

inline constexpr TZavStatus StatusOk = 0;
inline constexpr TZavStatus StatusAlreadyRunning = 1;
inline constexpr TZavStatus StatusNullCallback = 2;
inline constexpr TZavStatus StatusBadRate = 3;
inline constexpr TZavStatus StatusNoThread = 4;
inline constexpr TZavStatus StatusNullText = 5;
inline constexpr TZavStatus StatusNoMemory = 6;
inline constexpr TZavStatus StatusStopping = 7;

inline constexpr TZavStatus StatusBadLineBase = 0x10000000;
inline constexpr TZavStatus StatusBadReplayBase = 0x20000000;
inline constexpr std::uint32_t MaxReportedLine = 9999999;

// Line numbers in binary-coded decimal; beyond what seven decimal digits
// hold they are reported as 9999999.
constexpr TZavStatus LineDigits(std::uint32_t Line) noexcept
{
    if (Line > MaxReportedLine)
        Line = MaxReportedLine;
    TZavStatus digits = 0;
    for (int shift = 0; Line != 0; shift += 4, Line /= 10)
        digits |= static_cast<TZavStatus>(Line % 10) << shift;
    return digits;
}

// Status for a bad configuration line (counted from 1).
constexpr TZavStatus BadLineStatus(std::uint32_t Line) noexcept
{
    return StatusBadLineBase | LineDigits(Line);
}

// Status for a replay line whose recording cannot be replayed: missing, not
// a recording, malformed, cut short or without rows.
constexpr TZavStatus BadReplayStatus(std::uint32_t Line) noexcept
{
    return StatusBadReplayBase | LineDigits(Line);
}

} // namespace ZavSim
