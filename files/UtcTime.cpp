#include "files/UtcTime.h"

#include <cstdio>
#include <ctime>

std::string IsoUtc(std::chrono::system_clock::time_point Time)
{
    using namespace std::chrono;
    const auto ms = floor<milliseconds>(Time);
    const std::time_t seconds = system_clock::to_time_t(floor<std::chrono::seconds>(ms));
    std::tm parts{};
#if defined(_WIN32)
    gmtime_s(&parts, &seconds);
#else
    gmtime_r(&seconds, &parts);
#endif
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>((ms.time_since_epoch().count() % 1000 + 1000) % 1000));
    return text;
}
