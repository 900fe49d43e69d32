// Files written whole, never seen half-written, never written through a
// link.
#pragma once

#include "files/RecordSink.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

// A new file in File's folder that is to take File's place: created
// exclusively (a name in use, a link included, is never opened) under a name
// of its own, "File.XXXXXXXX.tmp", that no other writer, in this process or
// another, uses at the same time. Its sink's messages name File. Throws
// ERecordFileError.
struct TTemporaryFile {
    std::filesystem::path Path;
    std::unique_ptr<TRecordSink> Sink;
};
TTemporaryFile CreateTemporaryBeside(const std::filesystem::path &File);
// Characters a temporary's name adds to File's name: ".XXXXXXXX.tmp".
inline constexpr std::size_t TemporarySuffixLength = 13;

struct TWholeFile {
    std::filesystem::path File;
    std::string Text;
};
// Writes each text whole under a temporary name, and only when all are
// complete renames them into place, one after the other with nothing
// between, so that they are replaced together or not at all. A rename
// replaces the name itself: a link there is replaced, never followed. On
// a failure the temporaries go and the ERecordFileError says which files
// stayed as they were (and, should a rename fail midway, which were already
// replaced).
void WriteWholeFiles(std::span<const TWholeFile> Files);
// One file so.
void WriteWholeFile(const std::filesystem::path &File, const std::string &Text);
// Replaces the text of File: as WriteWholeFile does when there is room, else
// over the file's own bytes, which needs none, when File is at least as long
// as Text (a file written with room to spare). Throws ERecordFileError when
// neither works.
void CompleteWholeFile(const std::filesystem::path &File, const std::string &Text);
