/*
 * Parses recording files with code of its own, giving tests a second reading to hold the recorder
 * and the reader against. ReadText loads the whole file, and ReadRows then takes the CSV or the
 * .npy path by the file's name. Both paths yield rows of 64-bit patterns, so that NaN payloads and
 * the sign of zero can be compared. JsonField finds a field by its exact layout in the text, and
 * JsonCount turns that text into a number.
 */
#include "tests/recording/RecordingFiles.h"

#include <bit>
#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace RecordingFiles {

namespace {

constexpr std::size_t Columns = 130;
constexpr std::uint64_t MissingBits = 0xFFF8000000000000ull;

std::vector<TRow> ReadCsv(const std::string &Text)
{
    std::istringstream in(Text);
    std::string line;
    std::getline(in, line);
    std::string header = "block,t_s";
    for (int i = 0; i < 128; ++i) header += ",ch" + std::to_string(i);
    if (line != header) throw std::runtime_error("bad CSV header: " + line.substr(0, 40));
    std::vector<TRow> rows;
    while (std::getline(in, line)) {
        TRow row;
        std::size_t start = 0;
        for (;;) {
            // On the last field find gives npos, which min turns into the line's end. After a
            // trailing comma start equals line.size(), so the empty last field still counts: "1,"
            // gives two fields.
            const std::size_t end = std::min(line.find(',', start), line.size());
            if (end == start) {
                row.push_back(MissingBits);
            } else {
                double value = 0;
                const auto result = std::from_chars(line.data() + start, line.data() + end, value);
                // Both checks are needed: ec catches 1e999, while 1.5x parses well but leaves ptr
                // at the x.
                if (result.ec != std::errc() || result.ptr != line.data() + end)
                    throw std::runtime_error("bad CSV field: " + line.substr(start, end - start));
                row.push_back(std::bit_cast<std::uint64_t>(value));
            }
            if (end == line.size()) break;
            start = end + 1;
        }
        if (row.size() != Columns) throw std::runtime_error("CSV row of " + std::to_string(row.size()) + " fields");
        rows.push_back(row);
    }
    return rows;
}

} // namespace

std::string ReadText(const std::filesystem::path &File)
{
    std::ifstream in(File, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + File.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::uint64_t NpyHeaderRows(const std::filesystem::path &File)
{
    const std::string bytes = ReadText(File);
    if (bytes.size() < 10 || bytes.compare(0, 8, std::string("\x93NUMPY\x01\x00", 8)) != 0)
        throw std::runtime_error("not a .npy 1.0 file");
    // The length is stored low byte first: 0x76 0x00 is 118, and 10 + 118 = 128 passes the
    // multiple-of-64 check.
    const std::size_t length = static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
    if ((10 + length) % 64 != 0 || bytes.size() < 10 + length || bytes[10 + length - 1] != '\n')
        throw std::runtime_error(".npy header not aligned or cut");
    const std::string dict = bytes.substr(10, length);
    const std::string front = "{'descr': '<f8', 'fortran_order': False, 'shape': (";
    if (dict.compare(0, front.size(), front) != 0) throw std::runtime_error("bad .npy header: " + dict);
    std::uint64_t rows = 0;
    const char *p = dict.data() + front.size();
    const auto result = std::from_chars(p, dict.data() + dict.size(), rows);
    if (result.ec != std::errc() || std::string(result.ptr, 9) != ", 130), }")
        throw std::runtime_error("bad .npy shape: " + dict);
    if (bytes.size() < 10 + length + rows * Columns * 8)
        throw std::runtime_error(".npy header claims more rows than the file holds");
    return rows;
}

std::vector<TRow> ReadRows(const std::filesystem::path &File)
{
    const std::string bytes = ReadText(File);
    std::string name = File.string();
    if (name.size() > 8 && name.substr(name.size() - 8) == ".partial") name.resize(name.size() - 8);
    if (name.substr(name.size() - 4) == ".csv") return ReadCsv(bytes);
    const std::uint64_t count = NpyHeaderRows(File);
    std::vector<TRow> rows(count, TRow(Columns));
    for (std::uint64_t r = 0; r < count; ++r)
        for (std::size_t c = 0; c < Columns; ++c) {
            std::uint64_t bits = 0;
            // The lowest byte comes first in the file, so going from byte 7 down to 0 builds the
            // value the same way on any host. Row 1, column 0 starts at 128 + 130 * 8 = 1168.
            for (int k = 7; k >= 0; --k)
                bits = bits << 8 | static_cast<unsigned char>(bytes[128 + (r * Columns + c) * 8 + static_cast<std::size_t>(k)]);
            rows[r][c] = bits;
        }
    return rows;
}

std::optional<std::string> JsonField(const std::string &Json, const std::string &Name)
{
    // The line break and the two-space indent are part of the key, so a field of the same name
    // nested deeper does not match.
    const std::string key = "\n  \"" + Name + "\": ";
    const std::size_t at = Json.find(key);
    if (at == std::string::npos) return std::nullopt;
    const std::size_t start = at + key.size();
    std::size_t end = Json.find('\n', start);
    // A field that is not the last one ends in a comma, which is not part of its value.
    if (Json[end - 1] == ',') --end;
    return Json.substr(start, end - start);
}

std::uint64_t JsonCount(const std::string &Json, const std::string &Name)
{
    const auto field = JsonField(Json, Name);
    if (!field) throw std::runtime_error("no " + Name + " in the .json");
    return std::stoull(*field);
}

} // namespace RecordingFiles
