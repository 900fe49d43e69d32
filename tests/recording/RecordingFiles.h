// Reading a recording back as its readers would: the data file's rows as bit
// patterns (a CSV's empty field as the missing marker) and the .json's
// fields, for the recorder's tests and the console recorder's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace RecordingFiles {

using TRow = std::vector<std::uint64_t>;  // 130 columns as bits

// Throws std::runtime_error with what is wrong when the file is not a
// well-formed recording. For .npy, Rows from its header; bytes after them
// are allowed (a reader ignores them).
std::vector<TRow> ReadRows(const std::filesystem::path &File);
// The header's row count of a .npy file, checking everything else in it.
std::uint64_t NpyHeaderRows(const std::filesystem::path &File);

std::string ReadText(const std::filesystem::path &File);
// A top-level field of the .json as its raw text ("12", "\"operator\"").
std::optional<std::string> JsonField(const std::string &Json, const std::string &Name);
std::uint64_t JsonCount(const std::string &Json, const std::string &Name);

} // namespace RecordingFiles
