// A recording's .json read back: what a check of the recording reports as
// tested (library, threshold, Config.txt, times) and the counts the rows
// themselves cannot tell (short blocks, dropped blocks).
#pragma once

#include "recording/Sidecar.h"

#include <filesystem>
#include <string>

// The .json beside a recording: File + ".json".
std::filesystem::path SidecarOf(const std::filesystem::path &Recording);

// Throws ERecordFileError naming Source when the text is not a recording's
// .json.
TSidecar ParseSidecar(const std::string &Text, const std::string &Source);
// Throws ERecordFileError also when the file cannot be read.
TSidecar ReadSidecar(const std::filesystem::path &File);
