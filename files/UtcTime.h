// Times as the program's files write them.
#pragma once

#include <chrono>
#include <string>

// ISO 8601 in UTC with milliseconds: "2026-12-15T10:15:00.250Z".
std::string IsoUtc(std::chrono::system_clock::time_point Time);
// The time to the second for names of files: "20261215-101500" in the
// local time zone (what the operator's clock says), "20261215T101500Z" in
// UTC (names that sort alike on stations in different zones).
std::string CompactLocal(std::chrono::system_clock::time_point Time);
std::string CompactUtc(std::chrono::system_clock::time_point Time);
