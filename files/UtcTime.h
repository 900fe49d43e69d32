// Times as the program's files write them.
#pragma once

#include <chrono>
#include <string>

// ISO 8601 in UTC with milliseconds: "2026-12-15T10:15:00.250Z".
std::string IsoUtc(std::chrono::system_clock::time_point Time);
