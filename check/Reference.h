// A known-good device's figures, from the .json report of a check of it:
// each channel's mean and standard deviation, which a check compares its
// own with (d_mean, r_std), so that a rule can say "within 5% of the golden
// unit" without knowing any absolute number.
#pragma once

#include "state/ChannelTable.h"

#include <array>
#include <filesystem>
#include <stdexcept>
#include <string>

struct TReference {
    std::string Source;  // the file as given, for the report
    std::array<double, ChannelCount> Mean{}, Std{};
};

// "GOOD.json: not a check's report (...)", "GOOD.json: channel 5 has no std".
class EReferenceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text of a check's .json parsed; Source names it in errors. Every one of
// the 128 channels must be there with a finite mean and std: a reference
// that lacks a channel's figures cannot say what that channel should read.
TReference ParseReference(const std::string &Text, const std::string &Source);
// The file read whole and parsed. Throws EReferenceError, also when it
// cannot be read.
TReference ReadReference(const std::filesystem::path &File);
