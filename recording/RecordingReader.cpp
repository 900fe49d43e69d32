/*
 * Opens a .csv or .npy recording, accepts it only if its header is a recording's, and then turns
 * its lines or rows into TRecordedRow one at a time. The constructor checks the name first and the
 * header last, and leaves the stream at the first row, the offset Rewind goes back to. Next passes
 * the call to the reader for the format and counts the rows handed out; both readers work out the
 * place named in their messages from that count. Refusals go through Fail, which puts the path in
 * front.
 */
#include "recording/RecordingReader.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

// A quiet NaN with the sign bit, all exponent bits and the top fraction bit set. An empty CSV
// field is given exactly these bits.
constexpr std::uint64_t MissingBits = 0xFFF8000000000000ull;
constexpr std::string_view NpyMagic("\x93NUMPY", 6);

// Changes A to Z only, whatever the locale; the bytes of other characters pass through untouched.
std::string Lower(std::string Text)
{
    std::transform(Text.begin(), Text.end(), Text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return Text;
}

// Text from the file as it may be shown in a one-line message: long text is
// cut, control characters are shown as '?'.
std::string Shown(std::string_view Text)
{
    constexpr std::size_t longest = 40;
    std::string text(Text.substr(0, longest));
    // The cast matters: where char is signed, bytes from 0x80 up are negative and would pass for
    // control characters, turning UTF-8 text into question marks.
    std::replace_if(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, '?');
    if (Text.size() > longest) text += "...";
    return text;
}

std::string Quoted(std::string_view Field)
{
    std::string text(1, '"');
    text += Shown(Field);
    text += '"';
    return text;
}

// Gives the shortest digits that read back as the same double, at most 24 characters. to_chars
// adds no terminating zero, so the string is built up to the end pointer.
std::string Shown(double Value)
{
    char buffer[32];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, Value).ptr);
}

// Starts with the highest byte, so the result does not depend on the machine's byte order: the
// bytes 0x76 0x00 give 0x0076, or 118. Count must not exceed 8, or the high bytes are shifted out.
std::uint64_t LittleEndian(const unsigned char *Bytes, int Count)
{
    std::uint64_t value = 0;
    for (int k = Count - 1; k >= 0; --k) value = value << 8 | Bytes[k];
    return value;
}

// Guards the cast to an unsigned 64-bit index in NextNpy, which is undefined for a value out of
// range. NaN fails the first comparison, infinity the second, and 3.5 the last, its floor being 3.
bool WholeIndex(double Value)
{
    // 2^64 itself is out of range; every double below it that has no
    // fraction converts exactly.
    return Value >= 0 && Value < 18446744073709551616.0 && std::floor(Value) == Value;
}

// The text after "'Key':" in a .npy header's dictionary, spaces skipped.
std::optional<std::string_view> DictValue(std::string_view Dict, std::string_view Key)
{
    // A Python dictionary may use either quote. For descr in {'descr': '<f8', ...} the result runs
    // from '<f8' to the end of the dictionary, so the caller has to find where the value stops. It
    // points into Dict, which must outlive it.
    for (const char quote : {'\'', '"'}) {
        const std::string quoted = quote + std::string(Key) + quote;
        std::size_t at = Dict.find(quoted);
        if (at == std::string_view::npos) continue;
        at += quoted.size();
        while (at < Dict.size() && Dict[at] == ' ') ++at;
        if (at == Dict.size() || Dict[at] != ':') return std::nullopt;
        ++at;
        while (at < Dict.size() && Dict[at] == ' ') ++at;
        return Dict.substr(at);
    }
    return std::nullopt;
}

} // namespace

TRecordingReader::TRecordingReader(const std::filesystem::path &File) : file_(File)
{
    // Comes before the format check so that run.csv.partial, whose extension is .partial, gets a
    // message of its own.
    if (Lower(file_.extension().string()) == ".partial")
        Fail("an unfinished recording (still being written, or cut short by a crash or a power cut); once no "
             "recorder writes it, complete it with: zavrecord --repair " + file_.string());
    const auto format = FormatOfFile(file_);
    if (!format) Fail("not a recording: a recording is a .csv or a .npy file");
    format_ = *format;

    // Opening a folder for reading succeeds on some systems.
    std::error_code ignored;
    if (std::filesystem::is_directory(file_, ignored)) Fail("a folder, not a file");
    // Cleared so that a code left by an earlier call is not reported as the reason; if opening
    // sets none, the message falls back to general words.
    errno = 0;
    // Binary mode keeps bytes and offsets as they are on disk, so the CSV functions drop the
    // carriage return of a Windows line end themselves.
    in_.open(file_, std::ios::binary);
    if (!in_) {
        Fail(std::string("cannot be read: ") +
             (errno != 0 ? std::generic_category().message(errno) : std::string("it cannot be opened")));
    }
    if (format_ == TRecordFormat::Npy)
        ReadNpyHeader();
    else
        ReadCsvHeader();
    dataStart_ = in_.tellg();
}

void TRecordingReader::Fail(const std::string &What) const
{
    throw ERecordFileError(file_.string() + ": " + What);
}

void TRecordingReader::ReadCsvHeader()
{
    if (!std::getline(in_, line_)) Fail("empty, without the header line of a recording");
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    // Spreadsheets saving "CSV UTF-8" put a byte order mark first.
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    std::string_view header = line_;
    if (header.substr(0, bom.size()) == bom) header.remove_prefix(bom.size());
    std::string expected;
    for (const std::string &name : RecordColumnNames()) expected += (expected.empty() ? "" : ",") + name;
    if (header != expected)
        Fail("line 1 is not the header of a recording (block,t_s,ch0,...,ch127): " + Quoted(header));
}

void TRecordingReader::ReadNpyHeader()
{
    // Ten bytes hold the magic, two version bytes and the two-byte length of version 1. Versions 2
    // and 3 have a four-byte length, whose other half goes into the last two places.
    unsigned char start[12] = {};
    in_.read(reinterpret_cast<char *>(start), 10);
    if (in_.gcount() < 10 || std::string_view(reinterpret_cast<const char *>(start), 6) != NpyMagic)
        Fail("not a NumPy .npy file (it does not start as one)");
    const int major = start[6];
    std::uint64_t length = 0;
    std::size_t prefix = 10;
    if (major == 1) {
        length = LittleEndian(start + 8, 2);
    } else if (major == 2 || major == 3) {
        in_.read(reinterpret_cast<char *>(start + 10), 2);
        if (in_.gcount() < 2) Fail("its .npy header is cut short");
        length = LittleEndian(start + 8, 4);
        prefix = 12;
    } else {
        Fail(".npy format version " + std::to_string(major) + "." + std::to_string(start[7]) +
             " is not supported (1.0 to 3.0 are)");
    }
    // The header is a short dictionary; anything far longer is not a header.
    if (length > 65536) Fail("its .npy header is " + std::to_string(length) + " bytes long, too long for one");
    // A four-byte length could ask for almost 4 GB; the limit above is checked first so that a
    // damaged file cannot cause such an allocation.
    std::string dict(static_cast<std::size_t>(length), '\0');
    in_.read(dict.data(), static_cast<std::streamsize>(length));
    if (static_cast<std::uint64_t>(in_.gcount()) < length) Fail("its .npy header is cut short");

    const auto descr = DictValue(dict, "descr");
    if (!descr || descr->empty() || (descr->front() != '\'' && descr->front() != '"'))
        Fail("its .npy header has no 'descr'");
    // In '<f8', the closing quote is at position 4, so the three characters from position 1 are
    // taken.
    const std::string_view type = descr->substr(1, descr->find(descr->front(), 1) - 1);
    if (type != "<f8")
        Fail("holds values of type '" + Shown(type) + "'; a recording holds little-endian float64 ('<f8')");

    const auto fortran = DictValue(dict, "fortran_order");
    if (!fortran || !fortran->starts_with("False"))
        Fail("is stored column by column (fortran_order) or does not say; a recording is stored row by row");

    const auto shapeText = DictValue(dict, "shape");
    if (!shapeText || shapeText->empty() || shapeText->front() != '(' ||
        shapeText->find(')') == std::string_view::npos)
        Fail("its .npy header has no 'shape'");
    std::string_view inside = shapeText->substr(1, shapeText->find(')') - 1);
    std::vector<std::uint64_t> shape;
    bool shapeOk = true;
    // Splits at the commas: "1000, 130" gives 1000, then 130. from_chars must use up the whole
    // item, so a sign, a letter or a number beyond 64 bits ends the loop and the shape is refused
    // below.
    while (shapeOk && !inside.empty()) {
        const std::size_t comma = std::min(inside.find(','), inside.size());
        std::string_view item = inside.substr(0, comma);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        inside.remove_prefix(std::min(comma + 1, inside.size()));
        if (item.empty() && inside.empty()) break;  // the trailing comma of "(5,)"
        std::uint64_t size = 0;
        const auto result = std::from_chars(item.data(), item.data() + item.size(), size);
        shapeOk = !item.empty() && result.ec == std::errc() && result.ptr == item.data() + item.size();
        shape.push_back(size);
    }
    const std::string shown = "(" + Shown(shapeText->substr(1, shapeText->find(')') - 1)) + ")";
    if (!shapeOk || shape.size() != 2 || shape[1] != RecordColumns)
        Fail("its array has the shape " + shown + "; a recording is (rows, " + std::to_string(RecordColumns) + ")");
    rows_ = shape[0];

    // Rows past the counted ones are ignored (a reader of .npy files does
    // that too); fewer is a file cut short.
    const std::streamoff data = static_cast<std::streamoff>(prefix + length);
    in_.seekg(0, std::ios::end);
    const std::streamoff size = in_.tellg();
    in_.seekg(data);
    // Divides the bytes present instead of multiplying the header's row count, which could
    // overflow. An incomplete last row is not counted, and a failed tellg, which gives -1, counts
    // as no rows.
    const std::uint64_t whole = size > data ? static_cast<std::uint64_t>(size - data) / NpyRowSize : 0;
    if (whole < *rows_)
        Fail("cut short: its header counts " + std::to_string(*rows_) + " rows, but it holds " +
             std::to_string(whole) + " whole rows");
}

void TRecordingReader::Rewind()
{
    // Reaching the end of a CSV sets failbit, and seekg does nothing while that is set.
    in_.clear();
    in_.seekg(dataStart_);
    read_ = 0;
    ended_ = false;
}

bool TRecordingReader::Next(TRecordedRow &Row)
{
    if (ended_) return false;
    // A malformed row ends the reading: what follows it is not trusted.
    ended_ = true;
    const bool more = format_ == TRecordFormat::Npy ? NextNpy(Row) : NextCsv(Row);
    // Not reached when the row threw, so ended_ stays true and read_ counts good rows only.
    ended_ = !more;
    if (more) ++read_;
    return more;
}

bool TRecordingReader::NextNpy(TRecordedRow &Row)
{
    // rows_ has a value here, as ReadNpyHeader either sets it or throws.
    if (read_ == *rows_) return false;
    double row[RecordColumns];
    in_.read(reinterpret_cast<char *>(row), sizeof row);
    if (in_.gcount() != static_cast<std::streamsize>(sizeof row))
        Fail("cannot read row " + std::to_string(read_ + 1) + " (the file changed while it was read)");
    if constexpr (std::endian::native != std::endian::little) {
        for (double &value : row) {
            unsigned char bytes[sizeof(double)];
            std::memcpy(bytes, &value, sizeof bytes);
            value = std::bit_cast<double>(LittleEndian(bytes, 8));
        }
    }
    const std::string where = "row " + std::to_string(read_ + 1) + " of " + std::to_string(*rows_);
    if (!WholeIndex(row[0])) Fail(where + ": block " + Shown(row[0]) + " is not a whole number from 0");
    if (!std::isfinite(row[1])) Fail(where + ": t_s " + Shown(row[1]) + " is not a finite time");
    // Row is written only after both checks, so a refused row leaves the caller's as it was.
    // NextCsv does not keep to this.
    Row.Block = static_cast<std::uint64_t>(row[0]);
    Row.Seconds = row[1];
    std::memcpy(Row.Values, row + 2, sizeof Row.Values);
    return true;
}

bool TRecordingReader::NextCsv(TRecordedRow &Row)
{
    if (!std::getline(in_, line_)) {
        if (in_.bad()) Fail("cannot read line " + std::to_string(read_ + 2));
        return false;
    }
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    const std::string where = "line " + std::to_string(read_ + 2);
    // Counted before parsing, so that nextField can be called once per column without running out
    // of line. 129 commas make 130 fields; a blank line counts as one field and is refused.
    const std::size_t fields = static_cast<std::size_t>(std::count(line_.begin(), line_.end(), ',')) + 1;
    if (fields != RecordColumns)
        Fail(where + " has " + std::to_string(fields) + " fields; a row has " + std::to_string(RecordColumns));

    const char *at = line_.data();
    const char *const end = line_.data() + line_.size();
    const auto nextField = [&] {
        const char *comma = std::find(at, end, ',');
        const std::string_view field(at, static_cast<std::size_t>(comma - at));
        at = comma == end ? end : comma + 1;
        return field;
    };
    // The whole field must be used up, so 12x, a leading space or plus sign and a number out of
    // range are refused. For a double, from_chars also takes inf and nan, which is why the time is
    // tested for being finite; a channel may hold them.
    const auto parsed = [](std::string_view Field, auto &Value) {
        const auto result = std::from_chars(Field.data(), Field.data() + Field.size(), Value);
        return !Field.empty() && result.ec == std::errc() && result.ptr == Field.data() + Field.size();
    };

    const std::string_view block = nextField();
    if (!parsed(block, Row.Block)) Fail(where + ": block " + Quoted(block) + " is not a whole number from 0");
    const std::string_view seconds = nextField();
    if (!parsed(seconds, Row.Seconds) || !std::isfinite(Row.Seconds))
        Fail(where + ": t_s " + Quoted(seconds) + " is not a finite time in seconds");
    // Row is filled as the fields are parsed, so after a throw it mixes new and old values.
    for (std::size_t i = 0; i < TRecordedBlock::MaxValues; ++i) {
        const std::string_view field = nextField();
        if (field.empty())
            Row.Values[i] = std::bit_cast<double>(MissingBits);
        else if (!parsed(field, Row.Values[i]))
            Fail(where + ", ch" + std::to_string(i) + ": " + Quoted(field) + " is not a number");
    }
    return true;
}
