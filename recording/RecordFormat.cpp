/*
 * Turns recorded blocks into the bytes of a .csv or .npy file, without touching the file itself.
 * FormatOfFile picks the format, FileHeader gives the opening bytes, and AppendRow then adds one
 * row per block to the caller's buffer. Header and rows must agree on RecordColumns, so a short
 * block is padded to full width in both formats.
 */
#include "recording/RecordFormat.h"

#include "numbers/ShortestText.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// A quiet NaN with the sign bit set, written for channels beyond Block.Count.
constexpr std::uint64_t MissingBits = 0xFFF8000000000000ull;

void AppendCsvRow(std::string &Out, const TRecordedBlock &Block, double Seconds)
{
    // A 64-bit index has at most 20 characters, so to_chars cannot run out of room and its error
    // code is not checked.
    char buffer[24];
    Out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, Block.Index).ptr);
    Out += ',';
    AppendShortest(Out, Seconds);
    for (std::size_t i = 0; i < TRecordedBlock::MaxValues; ++i) {
        Out += ',';
        // NaN is left empty, so that every reader takes it as missing.
        if (i < Block.Count && !std::isnan(Block.Values[i])) AppendShortest(Out, Block.Values[i]);
    }
    Out += '\n';
}

// Called only where the machine is not little-endian; elsewhere it would be reported as unused.
[[maybe_unused]] void AppendLittleEndian(std::string &Out, std::uint64_t Bits)
{
    char bytes[8];
    for (int k = 0; k < 8; ++k, Bits >>= 8) bytes[k] = static_cast<char>(Bits & 0xFF);
    Out.append(bytes, 8);
}

// Every row is exactly NpyRowSize bytes, which lets the recorder find whole rows by division after
// a failed write. The index becomes a double and is exact up to 2^53.
void AppendNpyRow(std::string &Out, const TRecordedBlock &Block, double Seconds)
{
    if constexpr (std::endian::native == std::endian::little) {
        double row[RecordColumns];
        row[0] = static_cast<double>(Block.Index);
        row[1] = Seconds;
        // Block.Count must not exceed MaxValues, or the copy would run past row. With a Count of
        // 3, columns 0 to 4 are filled and the other 125 get the marker.
        std::memcpy(row + 2, Block.Values, Block.Count * sizeof(double));
        std::fill(row + 2 + Block.Count, row + RecordColumns, std::bit_cast<double>(MissingBits));
        Out.append(reinterpret_cast<const char *>(row), sizeof row);
    } else {
        AppendLittleEndian(Out, std::bit_cast<std::uint64_t>(static_cast<double>(Block.Index)));
        AppendLittleEndian(Out, std::bit_cast<std::uint64_t>(Seconds));
        for (std::size_t i = 0; i < TRecordedBlock::MaxValues; ++i)
            AppendLittleEndian(Out, i < Block.Count ? std::bit_cast<std::uint64_t>(Block.Values[i]) : MissingBits);
    }
}

} // namespace

std::optional<TRecordFormat> FormatOfFile(const std::filesystem::path &File)
{
    std::string extension = File.extension().string();
    // Only ASCII letters are lowered, so the locale has no say: "run.CSV" is a Csv file, while
    // "run.csv.gz" has the extension ".gz" and no format.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    if (extension == ".csv") return TRecordFormat::Csv;
    if (extension == ".npy") return TRecordFormat::Npy;
    return std::nullopt;
}

std::vector<std::string> RecordColumnNames()
{
    std::vector<std::string> names{"block", "t_s"};
    for (std::size_t i = 0; i < TRecordedBlock::MaxValues; ++i) names.push_back("ch" + std::to_string(i));
    return names;
}

std::string NpyHeader(std::uint64_t Rows)
{
    std::string header = "\x93NUMPY";
    header += '\x01';
    // Appended as a single character, since a zero byte inside a string literal would end the text
    // there.
    header += '\x00';
    // The 10 bytes are six of magic, two of version and two for this length, low byte first: 128 -
    // 10 = 118.
    constexpr std::size_t dictSize = NpyHeaderSize - 10;
    header += static_cast<char>(dictSize & 0xFF);
    header += static_cast<char>(dictSize >> 8);
    header += "{'descr': '<f8', 'fortran_order': False, 'shape': (" + std::to_string(Rows) + ", " +
              std::to_string(RecordColumns) + "), }";
    // Spaces fill up to the final newline. Even a 20-digit row count leaves the dictionary short
    // of this size, so resize pads and never cuts.
    header.resize(NpyHeaderSize - 1, ' ');
    header += '\n';
    return header;
}

std::string FileHeader(TRecordFormat Format)
{
    // No rows exist yet; the recorder later writes a header with the real count over this one, at
    // offset 0.
    if (Format == TRecordFormat::Npy) return NpyHeader(0);
    std::string line;
    for (const std::string &name : RecordColumnNames()) {
        if (!line.empty()) line += ',';
        line += name;
    }
    return line + '\n';
}

void AppendRow(TRecordFormat Format, std::string &Out, const TRecordedBlock &Block, double Seconds)
{
    if (Format == TRecordFormat::Csv)
        AppendCsvRow(Out, Block, Seconds);
    else
        AppendNpyRow(Out, Block, Seconds);
}
