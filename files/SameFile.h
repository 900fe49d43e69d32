// Whether a file about to be written would replace one that is read.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

// Whether writing Output (a new file renamed onto its name) would replace
// Input: both name the same file on disk (device and inode, or the Windows
// volume and file id), through whatever links, other spellings or letter
// case; or, where one does not exist yet, the same name in the same folder
// once the folders' links and dots are resolved.
bool SameFile(const std::filesystem::path &Output, const std::filesystem::path &Input);

// A file the work reads or makes, and what it is to the operator ("the
// limits file").
struct TNamedFile {
    std::filesystem::path File;
    std::string What;
};
struct TOverwrite {
    std::filesystem::path Output;
    TNamedFile Input;
};
// The first of Outputs that would replace one of Inputs, if one would.
std::optional<TOverwrite> FirstOverwrite(std::span<const std::filesystem::path> Outputs,
                                         std::span<const TNamedFile> Inputs);
