// Starting and stopping acquisition from the "&Run" box.
#pragma once

#include "files/ReadFile.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

inline constexpr const char *ConfigFileName = "Config.txt";
inline constexpr double AcquisitionRate = 20.0;

// What a start passed to the library.
struct TRunStart {
    std::optional<double> Threshold;         // the typed one, when it was a number
    std::optional<std::string> ConfigText;   // the configuration file's bytes
};

// What the run control needs of the main window's controls.
class TRunControlView {
public:
    virtual bool RunTicked() = 0;
    virtual std::string ThresholdText() = 0;                      // UTF-8
    virtual void SetThresholdText(const std::string &Text) = 0;
    // Disabled, and looking like part of the panel while acquisition runs.
    virtual void LockThresholdEdit() = 0;
    // Its own look and use again.
    virtual void UnlockThresholdEdit() = 0;
    virtual void SetErrorCaption(const std::string &Caption) = 0;

protected:
    ~TRunControlView() = default;
};

// The click handler of the "&Run" box, up to the window's refresh, which
// the caller runs when it returns. BeforeStart runs just before the library
// is started, with what it was sent: what is to see every block of the run
// (a recording) begins there. A "Config.txt" that exists but cannot be read
// throws (EFOpenError, EFileTooLarge) after the typed threshold was sent;
// the caller's error handling reports it and the click ends there.
void TestCheckClick(TRunControlView &View, const std::function<void(const TRunStart &)> &BeforeStart = {});

// The steps of a start, in order; the Run box and the console recorder
// both go through them.
// The typed threshold (UTF-8, read with the user's decimal separator) sent
// to the library; nothing is sent, and nullopt returned, when it is not a
// number.
std::optional<double> SendTypedThreshold(const std::string &Text);
// The file's bytes sent as the channel configuration when the file exists
// (a non-zero status listed in Errors); nullopt when it does not. Throws as
// ReadFileText does. File names are UTF-8.
std::optional<std::string> SendConfiguration(const std::string &FileName);
// The fixed threshold, the stream's health counts zeroed, BeforeStart, then
// the library's start; its status.
std::uint32_t StartAcquisition(const std::function<void()> &BeforeStart);


// Status texts for the error list.
std::string HexStatus(std::uint32_t Status);      // 8 upper-case hex digits
std::string DecimalStatus(std::uint32_t Status);  // unsigned decimal
