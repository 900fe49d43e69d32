// The two file formats of a recording, chosen by the file's extension. Both
// hold the same columns: the block's index in the run, its delivery time in
// seconds since the recording began, then channels 0 to 127.
//
// .csv: text any locale reads the same way ('.' and ','), values in the
// shortest form that reads back to the same double; NaN and the channels a
// short block did not cover are empty fields, infinities "inf" and "-inf".
//
// .npy: NumPy's array file, version 1.0, little-endian float64 of shape
// (rows, 130); NaN keeps its bits, uncovered channels are the missing
// marker. The header has a fixed size so that its row count can be made
// true in place at every flush.
#pragma once

#include "acquisition/BlockQueue.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

enum class TRecordFormat { Csv, Npy };

inline constexpr std::size_t RecordColumns = 2 + TRecordedBlock::MaxValues;
inline constexpr std::size_t NpyHeaderSize = 128;
inline constexpr std::size_t NpyRowSize = RecordColumns * sizeof(double);

// By extension, in any case: .csv or .npy; anything else has none.
std::optional<TRecordFormat> FormatOfFile(const std::filesystem::path &File);

// "block", "t_s", "ch0", ..., "ch127".
std::vector<std::string> RecordColumnNames();

// What a data file starts with: the CSV header line, or the .npy header
// claiming Rows rows (exactly NpyHeaderSize bytes).
std::string FileHeader(TRecordFormat Format);
std::string NpyHeader(std::uint64_t Rows);

// A block's time in a recording's t_s column: seconds from Start to its
// delivery, both ClockNow() readings. Whatever else reports a block's time
// takes it from here, so that it agrees with a recording to the bit.
inline double RecordSeconds(std::int64_t Stamp, std::int64_t Start) noexcept
{
    return static_cast<double>(Stamp - Start) * 1e-9;
}

// Appends one block as a row.
void AppendRow(TRecordFormat Format, std::string &Out, const TRecordedBlock &Block, double Seconds);
