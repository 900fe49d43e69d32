/*
 * Reports failures on stderr with a matching exit status, reads a duration, and sends a run's
 * start settings. The shared Errors list ties the last two steps of a start together.
 * SendStartSettings empties it before sending, and ReportLibraryErrors prints what it holds and
 * picks the status from it, without emptying it.
 */
#include "console/ConsoleStart.h"

#include "state/ChannelTable.h"
#include "console/ConsoleProgram.h"
#include "acquisition/RunControl.h"
#include "zav/Zav.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

int ConsoleFail(const char *Program, int Status, const std::string &Message)
{
    std::size_t begin = 0;
    // Runs once even for an empty message. "a\n" gives one line, since begin then equals the size,
    // 2.
    do {
        const std::size_t end = std::min(Message.find('\n', begin), Message.size());
        std::fprintf(stderr, "%s: %.*s\n", Program, static_cast<int>(end - begin), Message.data() + begin);
        begin = end + 1;
    } while (begin < Message.size());
    return Status;
}

std::optional<double> ParseSeconds(const std::string &Text)
{
    double seconds = 0;
    const auto result = std::from_chars(Text.data(), Text.data() + Text.size(), seconds);
    // Text left over, as in "5s", is refused, and !(seconds > 0) also catches NaN.
    if (result.ec != std::errc() || result.ptr != Text.data() + Text.size() || !(seconds > 0) || seconds > 1e9)
        return std::nullopt;
    return seconds;
}

int ReportLibraryErrors()
{
    for (const std::string &code : Errors) std::fprintf(stderr, "Error %s\n", code.c_str());
    return Errors.empty() ? ExitCompleted : ExitLibraryStatus;
}

void SendStartSettings(const std::string &Threshold, const std::string &Config, bool ConfigNamed,
                       TRecordingInfo &Info)
{
    Info.Library = LibraryFileOf(reinterpret_cast<const void *>(&Zav_StartAcquisition));
    Info.RateAsked = AcquisitionRate;
    Errors.clear();
    std::error_code error;
    // Checked before anything is sent, so a missing file or a directory stops the start with no
    // setting changed.
    if (ConfigNamed && !std::filesystem::is_regular_file(PathOfUtf8(Config), error))
        throw std::runtime_error("Cannot open file " + Config);
    Info.ThresholdSent = SendTypedThreshold(Threshold);
    Info.ConfigText = SendConfiguration(Config);
    // A large configuration is let go of here, kept only as its size and
    // digest.
    SummarizeConfig(Info);
}
