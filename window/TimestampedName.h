// The names the window suggests for what it saves: a stem, the local time
// to the second and an extension, so that the next save does not meet the
// last one's file.
#pragma once

#include <chrono>
#include <ctime>
#include <string>
#include <string_view>

// "zav-20261215-101500.csv" for Stem "zav", Extension ".csv" and that
// local time.
std::string TimestampedName(std::string_view Stem, std::string_view Extension, const std::tm &LocalTime);
// The same at Now in the local time zone.
std::string TimestampedName(std::string_view Stem, std::string_view Extension,
                            std::chrono::system_clock::time_point Now);
