// What a crash or a power cut leaves of a recording, made whole: NAME.partial
// cut back to its last whole row (a CSV line cut in the middle would read as
// another number and missing values), a .npy header counting the rows that
// are there, the file renamed to NAME and NAME.json completed with
// ended_by "repaired".
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

struct TRepairReport {
    std::filesystem::path File;       // NAME, renamed
    std::uint64_t Rows = 0;           // whole rows kept
    std::uint64_t BytesCut = 0;       // of a row cut short
    bool JsonCompleted = false;       // false when there was no NAME.json
};

// Throws ERecordFileError saying why when Partial is not a recording's
// .partial, NAME already exists, or a file cannot be read or written.
TRepairReport RepairRecording(const std::filesystem::path &Partial);

// The report as the console programs print it.
std::string RepairText(const TRepairReport &Report);
