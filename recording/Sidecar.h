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
bool IsUtf8(std::string_view Text);

struct TRecordCounts {
    std::uint64_t Written = 0, Dropped = 0, Short = 0;
    std::uint64_t Bytes = 0;  // of the data file
};

struct TSidecar {
    TRecordingInfo Info;
    std::chrono::system_clock::time_point Started;
    std::optional<std::chrono::system_clock::time_point> Stopped;
    TRecordCounts Counts;
    std::optional<std::string> EndedBy;
};

// ISO 8601 in UTC with milliseconds: "2026-12-15T10:15:00.250Z".
std::string IsoUtc(std::chrono::system_clock::time_point Time);

std::string SidecarJson(const TSidecar &Sidecar);

// A JSON string of any bytes, and a number in its shortest round-trip form
// (null when not finite): how every .json file here writes them.
std::string JsonString(std::string_view Text);
std::string JsonNumber(double Value);

// Writes the text whole under a temporary name and renames it into place,
// so that the file is never seen half-written. Throws ERecordFileError.
void WriteWholeFile(const std::filesystem::path &File, const std::string &Text);

// Room a .json keeps beyond its first text for what its completion adds
// (the stop time, the counts, how the recording ended), so that on a full
// disk it can still be completed.
inline constexpr std::size_t SidecarReserve = 4096;
// Text followed by SidecarReserve spaces (whitespace JSON allows).
std::string WithReserve(const std::string &Text);
// Replaces the text of File, written before WithReserve: as WriteWholeFile
// does when there is room, else over the file's own bytes, which needs
// none. Throws ERecordFileError when neither works.
void CompleteWholeFile(const std::filesystem::path &File, const std::string &Text);
