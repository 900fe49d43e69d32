/*
 * Carries a click on the Run box through to the acquisition library and gathers the statuses it
 * returns. A start sends the typed threshold, then the configuration file, then goes through
 * StartAcquisition, which registers DataCallback; a stop is a single library call. Both paths end
 * by listing a non-zero status in Errors and resetting the channel table under DataMutex.
 */
#include "acquisition/RunControl.h"

#include "state/ChannelTable.h"
#include "numbers/DecimalSeparator.h"
#include "acquisition/Delivery.h"
#include "numbers/StrToFloat.h"
#include "acquisition/StreamHealth.h"
#include "zav/Zav.h"

#include <filesystem>
#include <mutex>

namespace {

constexpr double FixedThreshold = 0.018;

// File names are UTF-8, also where the system's narrow names are not.
std::filesystem::path PathOf(const std::string &FileName)
{
    return std::filesystem::path(std::u8string(FileName.begin(), FileName.end()));
}

bool RegularFileExists(const std::string &FileName)
{
    // With an error_code a failed query yields false instead of throwing; a directory of that name
    // counts as no file.
    std::error_code error;
    const auto status = std::filesystem::status(PathOf(FileName), error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

} // namespace

std::string HexStatus(std::uint32_t Status)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string text(8, '0');
    // Filled from the right, one nibble a pass, so 0x1A gives "0000001A".
    for (int i = 7; i >= 0; --i, Status >>= 4)
        text[static_cast<std::size_t>(i)] = Digits[Status & 0xF];
    return text;
}

std::string DecimalStatus(std::uint32_t Status)
{
    return std::to_string(Status);
}

std::optional<double> SendTypedThreshold(const std::string &Text)
{
    const auto threshold = StrToFloat(Text, DecimalSeparator());
    if (threshold) Zav_ConfigureBreakDetect(*threshold, MissingValue());
    return threshold;
}

std::optional<std::string> SendConfiguration(const std::string &FileName)
{
    if (!RegularFileExists(FileName)) return std::nullopt;
    // The library takes a 32-bit byte count; a larger file cannot be
    // passed on faithfully, so it is refused like an unreadable one.
    std::string text = ReadFileText(FileName, 0xFFFFFFFFull);
    // An existing but empty file is still sent, as a null pointer with size 0.
    const TZavStatus configured =
        Zav_ConfigureChannels(text.empty() ? nullptr : text.c_str(), static_cast<std::uint32_t>(text.size()));
    if (configured != 0) AddError(HexStatus(configured));
    // Returned even when the library refused it; only a missing file gives nullopt.
    return text;
}

std::uint32_t StartAcquisition(const std::function<void()> &BeforeStart)
{
    Zav_ConfigureBreakDetect(FixedThreshold, MissingValue());
    // The stream's health counts from the start of this run.
    ResetStreamHealth();
    // Runs after the reset, so block indexes already count from 0 for whatever it attaches.
    if (BeforeStart) BeforeStart();
    return Zav_StartAcquisition(AcquisitionRate, DataCallback);
}

void TestCheckClick(TRunControlView &View, const std::function<void(const TRunStart &)> &BeforeStart)
{
    Errors.clear();
    TZavStatus status;
    if (View.RunTicked()) {
        View.LockThresholdEdit();
        TRunStart start;
        start.Threshold = SendTypedThreshold(View.ThresholdText());
        if (!start.Threshold) View.SetThresholdText("");
        start.ConfigText = SendConfiguration(ConfigFileName);
        // The lambda may hold start by reference because StartAcquisition calls it before
        // returning.
        status = StartAcquisition([&] {
            if (BeforeStart) BeforeStart(start);
        });
    } else {
        status = Zav_StopAcquisition();
        View.UnlockThresholdEdit();
    }
    if (status != 0) AddError(DecimalStatus(status));

    {
        std::lock_guard lock(DataMutex);
        ResetChannels();
    }
    // Blanks only the caption: Errors keeps its entries, which the window's next refresh writes
    // out.
    View.SetErrorCaption("");
}
