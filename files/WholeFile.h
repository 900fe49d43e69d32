// Files written whole, never seen half-written.
#pragma once

#include <filesystem>
#include <string>

// Writes the text whole under a temporary name and renames it into place.
// Throws ERecordFileError.
void WriteWholeFile(const std::filesystem::path &File, const std::string &Text);
// Replaces the text of File: as WriteWholeFile does when there is room, else
// over the file's own bytes, which needs none, when File is at least as long
// as Text (a file written with room to spare). Throws ERecordFileError when
// neither works.
void CompleteWholeFile(const std::filesystem::path &File, const std::string &Text);
