// The system's file dialogs as the windows ask for a file: modal to their
// window, the working folder left where it is (Config.txt is read from it).
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

// Filter: the system's pairs of description and pattern, each ended by a
// null character, the list by another.
struct TFileKind {
    const wchar_t *Filter;
    const wchar_t *DefaultExtension;  // without the dot
};

// The save dialog in the working folder with Suggested (UTF-8) as the name,
// asking before it overwrites; nullopt when cancelled.
std::optional<std::filesystem::path> AskSaveFile(HWND Owner, const std::string &Suggested, const TFileKind &Kind);
// The open dialog at Current (its folder, and its name); only an existing
// file is taken. Nullopt when cancelled.
std::optional<std::filesystem::path> AskOpenFile(HWND Owner, const std::filesystem::path &Current,
                                                 const TFileKind &Kind);
