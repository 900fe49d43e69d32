// The .json file beside every recording: what was recorded, from which
// library with which settings, and how the recording went and ended.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct TLibraryFile {
    std::string Path;                  // empty when it cannot be told
    std::optional<std::uint64_t> Size;
    std::optional<std::chrono::system_clock::time_point> Modified;
    // Of the file's bytes (the library has no version call: this tells
    // two builds apart); "" when it cannot be read.
    std::string Sha256;
};

// The file of the loaded module that holds Symbol (a function of the
// acquisition library).
TLibraryFile LibraryFileOf(const void *Symbol);

struct TRecordingInfo {
    TLibraryFile Library;
    double RateAsked = 20.0;
    std::optional<double> ThresholdSent;   // the typed threshold, when it was a number
    std::optional<std::string> ConfigText; // the Config.txt bytes passed
    // Of the bytes passed, also when ConfigText no longer holds them.
    std::optional<std::uint64_t> ConfigSize;
    std::string ConfigSha256;
};

// A configuration is kept in the .json as text up to this size, and only
// when it is valid UTF-8; otherwise only its size and SHA-256 are.
inline constexpr std::size_t ConfigTextLimit = 64 * 1024;
// Sets ConfigSize and ConfigSha256 from ConfigText, and drops ConfigText
// when it is not to be kept.
void SummarizeConfig(TRecordingInfo &Info);

struct TRecordCounts {
    std::uint64_t Written = 0, Dropped = 0, Short = 0;
    std::uint64_t Bytes = 0;  // of the data file
};

struct TSidecar {
    TRecordingInfo Info;
    std::chrono::system_clock::time_point Started;
    std::optional<std::chrono::system_clock::time_point> Stopped;
    TRecordCounts Counts;
    // A repaired recording cannot know what the recorder dropped or found
    // short before the crash: its .json has null for them.
    bool DroppedKnown = true, ShortKnown = true;
    std::optional<std::string> EndedBy;
};

std::string SidecarJson(const TSidecar &Sidecar);

// Room a .json keeps beyond its first text for what its completion adds
// (the stop time, the counts, how the recording ended), so that on a full
// disk it can still be completed.
inline constexpr std::size_t SidecarReserve = 4096;
// Text followed by SidecarReserve spaces (whitespace JSON allows).
std::string WithReserve(const std::string &Text);
// (CompleteWholeFile then completes it in place when there is no room for a
// second copy.)
