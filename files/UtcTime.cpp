/*
 * Turns clock times into text for file contents and file names, through one shared conversion to
 * calendar fields. The compact forms drop the fraction of a second; the ISO form works it out
 * itself, since calendar fields stop at whole seconds.
 */
#include "files/UtcTime.h"

#include <cstdio>
#include <ctime>

namespace {

std::tm Broken(std::chrono::system_clock::time_point Time, bool Utc)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(Time);
    std::tm parts{};
#if defined(_WIN32)
    Utc ? gmtime_s(&parts, &seconds) : localtime_s(&parts, &seconds);
#else
    Utc ? gmtime_r(&seconds, &parts) : localtime_r(&seconds, &parts);
#endif
    return parts;
}

std::string Compact(const std::tm &Parts, const char *Between, const char *After)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04d%02d%02d%s%02d%02d%02d%s", Parts.tm_year + 1900, Parts.tm_mon + 1,
                  Parts.tm_mday, Between, Parts.tm_hour, Parts.tm_min, Parts.tm_sec, After);
    return text;
}

} // namespace

std::string CompactLocal(std::chrono::system_clock::time_point Time)
{
    return Compact(Broken(Time, false), "-", "");
}

std::string CompactUtc(std::chrono::system_clock::time_point Time)
{
    return Compact(Broken(Time, true), "T", "Z");
}

std::string IsoUtc(std::chrono::system_clock::time_point Time)
{
    using namespace std::chrono;
    // Floored rather than truncated, so that seconds and milliseconds agree before 1970 too: 250
    // ms before the epoch falls in second -1 (23:59:59), and (-250 % 1000 + 1000) % 1000 gives
    // 750.
    const auto ms = floor<milliseconds>(Time);
    const std::tm parts = Broken(floor<std::chrono::seconds>(ms), true);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>((ms.time_since_epoch().count() % 1000 + 1000) % 1000));
    return text;
}
