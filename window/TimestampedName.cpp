/*
 * Joins a stem, a hyphen, a local time and an extension into a file name, taking the time either
 * as calendar fields or as a clock reading that CompactLocal formats.
 */
#include "window/TimestampedName.h"

#include "files/UtcTime.h"

#include <cstdio>

std::string TimestampedName(std::string_view Stem, std::string_view Extension, const std::tm &LocalTime)
{
    char stamp[32];
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 give 202612.
    std::snprintf(stamp, sizeof stamp, "-%04d%02d%02d-%02d%02d%02d", LocalTime.tm_year + 1900, LocalTime.tm_mon + 1,
                  LocalTime.tm_mday, LocalTime.tm_hour, LocalTime.tm_min, LocalTime.tm_sec);
    return std::string(Stem) + stamp + std::string(Extension);
}

std::string TimestampedName(std::string_view Stem, std::string_view Extension,
                            std::chrono::system_clock::time_point Now)
{
    return std::string(Stem) + "-" + CompactLocal(Now) + std::string(Extension);
}
