// The state the acquisition thread and the window share: the channel table,
// the error list and the lock that guards both.
#pragma once

#include "zav/Zav.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

inline constexpr int ChannelCount = ZAV_CHANNEL_COUNT;

struct TChannelReading {
    double Latest;  // most recent delivered value, missing or not
    double Avg16;   // running average of non-missing values, weight 1/16
    double Avg256;  // running average of non-missing values, weight 1/256
};

// Bit pattern written for "no value" (sign set, quiet, zero payload). Any NaN
// read back counts as missing.
inline constexpr std::uint64_t MissingBits = 0xFFF8000000000000ull;
double MissingValue() noexcept;

extern std::array<TChannelReading, ChannelCount> Channels;

// Error codes as text, oldest first. Touched on the window thread only.
extern std::vector<std::string> Errors;

// Re-entrant, waits without time limit. It has static storage, so it exists
// before the window is created and outlives every thread that could deliver;
// the delivery gate (acquisition/Delivery.h) is what keeps late deliveries
// away from a closing window.
extern std::recursive_mutex DataMutex;

// Marks every field of every channel missing. Takes no lock: callers hold
// DataMutex whenever acquisition may be running.
void ResetChannels() noexcept;

// Folds one delivered value into Reading under DataMutex.
void UpdateChannel(TChannelReading &Reading, double Value);

// Appends Code to Errors under DataMutex.
void AddError(const std::string &Code);
