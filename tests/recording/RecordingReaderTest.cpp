/*
 * Tests TRecordingReader in both formats, from files the recorder wrote and from files built here
 * byte by byte. The round-trip tests record blocks, then compare the reader's rows with the input
 * and with RecordingFiles::ReadRows. The refusal tests run a table of bad files through one test
 * body, which checks the error's text and whether it came at opening or at a row. The last tests
 * cover unusual files that must still be read. Values are mostly compared as bits, because NaN
 * differs from itself and -0 equals 0.
 */
#include "state/Clock.h"
#include "tests/support/ParamNames.h"
#include "recording/Recorder.h"
#include "tests/recording/RecordingFiles.h"
#include "recording/RecordingReader.h"
#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Expected for a channel without a value: a quiet NaN with the sign bit set and no payload.
constexpr std::uint64_t Missing = 0xFFF8000000000000ull;

// One of each class of double, and NaNs with payloads of both signs.
const std::vector<std::uint64_t> EveryKind = {
    0x0000000000000000, 0x8000000000000000,                      // both zeros
    0x0000000000000001, 0x800FFFFFFFFFFFFF,                      // subnormals
    0x0010000000000000, 0x7FEFFFFFFFFFFFFF, 0xFFEFFFFFFFFFFFFF,  // smallest normal, extremes
    0x7FF0000000000000, 0xFFF0000000000000,                      // infinities
    0x7FF8000000000000, 0xFFF8000000000000, 0x7FF0000000000001,  // NaNs, one signalling
    0xFFF80000DEADBEEF,                                          // a payload
    std::bit_cast<std::uint64_t>(0.1), std::bit_cast<std::uint64_t>(-1.0 / 3),
    std::bit_cast<std::uint64_t>(9007199254740993.0)};

// Binary mode keeps Windows from turning each \n into \r\n, which would spoil .npy bytes and the
// exact CSV cases. The stream closes on return, so the file is complete before a reader opens it,
// and an existing file is replaced.
void WriteBytes(const fs::path &File, const std::string &Bytes)
{
    std::ofstream out(File, std::ios::binary);
    out << Bytes;
}

// Leaves the reader at its end, so a second pass needs Rewind first. An error thrown by Next
// passes through to the caller, and the rows read before it are lost.
std::vector<TRecordedRow> ReadAll(TRecordingReader &Reader)
{
    std::vector<TRecordedRow> rows;
    // One row object serves every call, so Next has to set all channels, the missing ones too, or
    // values of the row before would show through.
    TRecordedRow row;
    while (Reader.Next(row)) rows.push_back(row);
    return rows;
}

// The parameter is both the file's extension and the name of the format, so each test body runs
// once for .csv and once for .npy.
class RecordingReaderRoundTrip : public ::testing::TestWithParam<const char *> {
protected:
    // Must stay declared before file, whose initializer calls scratch.Path(); members are
    // initialized in order of declaration.
    TScratchDirectory scratch{"zav-reader-"};
    fs::path file = scratch.Path() / (std::string("run.") + GetParam());
    bool csv = std::string(GetParam()) == "csv";
};

// What the recorder writes reads back to the bits it was handed, and the
// reader agrees with an independent reading of the file on block and t_s.
TEST_P(RecordingReaderRoundTrip, ReadsBackWhatTheRecorderWroteBitForBit)
{
    std::vector<std::vector<double>> blocks;
    for (std::size_t b = 0; b < 3; ++b) {
        std::vector<double> values(128);
        // The list has 16 entries, so 128 channels go through it eight times. The shift of 5 a
        // block gives a channel another kind in each row: channel 0 gets entries 0, 5 and 10, that
        // is zero, the largest finite double and a NaN.
        for (std::size_t i = 0; i < 128; ++i)
            values[i] = std::bit_cast<double>(EveryKind[(i + b * 5) % EveryKind.size()]);
        blocks.push_back(values);
    }
    blocks.push_back({1.5, -2.5});  // a short block
    {
        TRecorderOptions options;
        options.FlushInterval = std::chrono::milliseconds(5);
        TRecorder recorder(file, {}, options);
        // Blocks are numbered 3, 5, 7 and 9, so a reader that returned the row's index instead of
        // the stored number would fail.
        for (std::size_t b = 0; b < blocks.size(); ++b)
            recorder.Offer(b * 2 + 3, ClockNow(), blocks[b].data(), blocks[b].size());
        // An empty optional is the result expected of a good finish. The enclosing scope then
        // destroys the recorder before the file is read.
        ASSERT_EQ(recorder.Finish("operator"), std::nullopt);
    }
    const auto written = RecordingFiles::ReadRows(file);

    TRecordingReader reader(file);
    EXPECT_EQ(reader.Format(), csv ? TRecordFormat::Csv : TRecordFormat::Npy);
    // A .npy header states its row count, while for a CSV the reader is expected to give none.
    EXPECT_EQ(reader.Rows(), csv ? std::nullopt : std::optional<std::uint64_t>(blocks.size()));
    const auto rows = ReadAll(reader);
    ASSERT_EQ(rows.size(), blocks.size());
    for (std::size_t b = 0; b < rows.size(); ++b) {
        SCOPED_TRACE("row " + std::to_string(b));
        EXPECT_EQ(rows[b].Block, b * 2 + 3);
        // The time comes from the clock, so no fixed value can be expected here; column 1 of the
        // independent reading supplies it.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(rows[b].Seconds), written[b][1]);
        EXPECT_GE(rows[b].Seconds, 0.0);
        for (std::size_t i = 0; i < 128; ++i) {
            std::uint64_t expected = Missing;
            // The short block has two values, so its channels 2 to 127 keep Missing as the
            // expected bits.
            if (i < blocks[b].size()) {
                expected = std::bit_cast<std::uint64_t>(blocks[b][i]);
                // A CSV keeps neither sign nor payload of a NaN, so all NaNs are expected back as
                // Missing. In a .npy file 0xFFF80000DEADBEEF has to return unchanged.
                if (csv && std::isnan(blocks[b][i])) expected = Missing;
            }
            ASSERT_EQ(std::bit_cast<std::uint64_t>(rows[b].Values[i]), expected) << "channel " << i;
        }
    }

    // Read again from the start: the same rows.
    reader.Rewind();
    const auto again = ReadAll(reader);
    ASSERT_EQ(again.size(), rows.size());
    // Compares bytes, since the last row is the short block and its NaN channels would be unequal
    // to themselves under ==.
    EXPECT_EQ(std::memcmp(&again.back(), &rows.back(), sizeof(TRecordedRow)), 0);
}

// A recording finished without any block must open without an error. Next is called twice to show
// that the end stays the end.
TEST_P(RecordingReaderRoundTrip, EmptyRecordingHasNoRows)
{
    {
        TRecorder recorder(file, {});
        recorder.Finish("operator");
    }
    TRecordingReader reader(file);
    TRecordedRow row;
    EXPECT_FALSE(reader.Next(row));
    EXPECT_FALSE(reader.Next(row));
}

INSTANTIATE_TEST_SUITE_P(Formats, RecordingReaderRoundTrip, ::testing::Values("csv", "npy"),
                         [](const auto &Info) { return std::string(Info.param); });

// Takes the header from FileHeader, so the cases follow its column names. Callers rely on the line
// break at its end, before which they insert a \r or another field's cut.
std::string CsvHeader()
{
    return FileHeader(TRecordFormat::Csv);
}

// A CSV row of block, t_s and 128 fields, the channels given first and the
// rest empty.
std::string CsvRow(const std::string &Block, const std::string &Seconds, const std::string &Channels = "")
{
    std::string line = Block + "," + Seconds + "," + Channels;
    // A row of 130 fields needs 129 commas. CsvRow("0", "0") starts as "0,0," with 2, so 127 are
    // added. Channels may hold 128 fields at most, or the number to add would fall below zero.
    const auto commas = std::count(line.begin(), line.end(), ',');
    line.append(static_cast<std::size_t>(RecordColumns - 1 - commas), ',');
    return line + "\n";
}

// Builds a .npy header around any dictionary text, valid or not, so that a case can spoil one part
// while the framing stays correct. Versions other than 1 get the layout with a four-byte length.
std::string NpyWithDict(const std::string &Dict, int Major = 1)
{
    std::string header = std::string("\x93NUMPY", 6) + static_cast<char>(Major) + '\0';
    std::string padded = Dict;
    // The prefix is 6 bytes of magic, 2 of version and a length of 2 or 4 bytes. Spaces then fill
    // the header up to a multiple of 64, counting the final line break: a dictionary of 61
    // characters in version 1 makes 10 + 61 + 1 = 72, so 56 spaces bring it to 128.
    const std::size_t prefix = Major == 1 ? 10 : 12;
    while ((prefix + padded.size() + 1) % 64 != 0) padded += ' ';
    padded += '\n';
    // The length goes low byte first and counts the padding and the line break, but not the
    // prefix. For the wider field two zero bytes follow, which are its high half.
    header += static_cast<char>(padded.size() & 0xFF);
    header += static_cast<char>(padded.size() >> 8);
    if (Major != 1) header += std::string(2, '\0');
    return header + padded;
}

// Shape is the whole tuple with its parentheses, so a case can pass one of the wrong size or with
// something other than numbers in it.
std::string NpyDict(const std::string &Descr, const std::string &Fortran, const std::string &Shape)
{
    return "{'descr': '" + Descr + "', 'fortran_order': " + Fortran + ", 'shape': " + Shape + ", }";
}

// In a .npy row the block number is a double like the other columns, which lets cases store 0.5,
// -1 or NaN there. All channels are 1.0.
std::string NpyRow(double Block, double Seconds)
{
    std::vector<double> row(RecordColumns, 1.0);
    row[0] = Block;
    row[1] = Seconds;
    // Copies the doubles as they lie in memory, so the row matches '<f8' on a little-endian host.
    return std::string(reinterpret_cast<const char *>(row.data()), NpyRowSize);
}

// One bad file and the refusal it must cause. Bytes is a std::string because .npy content holds
// zero bytes, at which a plain C string would end.
struct TBadCase {
    const char *Name;
    const char *File;
    std::string Bytes;
    bool FailsAtOpen;      // or at a row
    const char *Expected;  // part of the message
};

// GoogleTest finds this through the namespace of TBadCase and prints the case's name in its
// messages, instead of a dump of the object's bytes.
void PrintTo(const TBadCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class RecordingReaderRefuses : public ::testing::TestWithParam<TBadCase> {
protected:
    TScratchDirectory scratch{"zav-reader-"};
};

// Each refusal is one line that names the file and says what is wrong with
// it; rows before a bad one are read.
TEST_P(RecordingReaderRefuses, WithOneLineNamingTheFile)
{
    const TBadCase &bad = GetParam();
    const fs::path file = scratch.Path() / bad.File;
    // These two names choose the setup, so renaming either case in the table also needs a change
    // here. In both, Bytes goes unused.
    if (std::string(bad.Name) == "folder")
        fs::create_directory(file);
    else if (std::string(bad.Name) != "no such file")
        WriteBytes(file, bad.Bytes);

    std::string message;
    // Stays true until the constructor has returned, so it tells an error at opening from one that
    // Next throws while ReadAll runs. Only ERecordFileError is caught; another exception type
    // fails the test.
    bool atOpen = true;
    try {
        TRecordingReader reader(file);
        atOpen = false;
        ReadAll(reader);
    } catch (const ERecordFileError &error) {
        message = error.what();
    }
    ASSERT_FALSE(message.empty()) << "no error";
    EXPECT_EQ(atOpen, bad.FailsAtOpen) << message;
    // rfind with position 0 can match only at the start, so this checks that the message begins
    // with the path.
    EXPECT_EQ(message.rfind(file.string() + ": ", 0), 0u) << message;
    EXPECT_NE(message.find(bad.Expected), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
}

// Used cut to 40 bytes: the prefix is whole and states a length of 118, but only 30 bytes of the
// dictionary follow.
const std::string GoodNpyHeader1 = NpyWithDict(NpyDict("<f8", "False", "(1, 130)"));

INSTANTIATE_TEST_SUITE_P(
    Inputs, RecordingReaderRefuses,
    ::testing::Values(
        TBadCase{"unfinished npy", "run.npy.partial", NpyHeader(0), true, "unfinished recording"},
        TBadCase{"unfinished csv", "run.csv.PARTIAL", CsvHeader(), true, "zavrecord --repair"},
        TBadCase{"other extension", "run.txt", CsvHeader(), true, "a .csv or a .npy file"},
        TBadCase{"no such file", "absent.csv", "", true, "cannot be read"},
        TBadCase{"folder", "folder.npy", "", true, "a folder"},
        TBadCase{"empty csv", "run.csv", "", true, "empty"},
        TBadCase{"csv header of other columns", "run.csv", "block,t,ch0\n", true, "line 1 is not the header"},
        TBadCase{"csv header with 127 channels", "run.csv",
                 CsvHeader().substr(0, CsvHeader().rfind(',')) + "\n", true, "line 1 is not the header"},
        TBadCase{"csv row of too few fields", "run.csv", CsvHeader() + "0,0.5,1,2\n", false, "line 2 has 4 fields"},
        TBadCase{"csv row of too many fields", "run.csv", CsvHeader() + CsvRow("0", "0").insert(2, "1,"), false,
                 "line 2 has 131 fields"},
        TBadCase{"csv blank line", "run.csv", CsvHeader() + CsvRow("0", "0") + "\n" + CsvRow("1", "0.05"), false,
                 "line 3 has 1 fields"},
        TBadCase{"csv value not a number", "run.csv", CsvHeader() + CsvRow("0", "0", "1,2,3,1.5x"), false,
                 "line 2, ch3: \"1.5x\" is not a number"},
        TBadCase{"csv quoted value", "run.csv", CsvHeader() + CsvRow("0", "0", "\"1\",2"), false,
                 "line 2, ch0: \"\"1\"\" is not a number"},
        TBadCase{"csv value out of range", "run.csv", CsvHeader() + CsvRow("0", "0", "1e999"), false,
                 "ch0: \"1e999\" is not a number"},
        TBadCase{"csv block with fraction", "run.csv", CsvHeader() + CsvRow("1.5", "0"), false,
                 "block \"1.5\" is not a whole number"},
        TBadCase{"csv negative block", "run.csv", CsvHeader() + CsvRow("-1", "0"), false, "block \"-1\""},
        TBadCase{"csv empty time", "run.csv", CsvHeader() + CsvRow("0", ""), false, "t_s \"\" is not a finite time"},
        TBadCase{"csv infinite time", "run.csv", CsvHeader() + CsvRow("0", "inf"), false, "t_s \"inf\""},
        TBadCase{"csv bad row after a good one", "run.csv", CsvHeader() + CsvRow("0", "0") + CsvRow("1", "x"), false,
                 "line 3: t_s \"x\""},
        TBadCase{"not npy", "run.npy", "block,t_s\n", true, "not a NumPy .npy file"},
        TBadCase{"npy of 5 bytes", "run.npy", "\x93NUMP", true, "not a NumPy .npy file"},
        TBadCase{"npy version 4", "run.npy", NpyWithDict(NpyDict("<f8", "False", "(0, 130)"), 4), true,
                 "version 4.0 is not supported"},
        TBadCase{"npy header cut", "run.npy", GoodNpyHeader1.substr(0, 40), true, "header is cut short"},
        TBadCase{"npy float32", "run.npy", NpyWithDict(NpyDict("<f4", "False", "(0, 130)")), true, "'<f4'"},
        TBadCase{"npy type with a line break", "run.npy", NpyWithDict(NpyDict("<f\n8", "False", "(0, 130)")), true,
                 "type '<f?8'"},
        TBadCase{"npy big endian", "run.npy", NpyWithDict(NpyDict(">f8", "False", "(0, 130)")), true, "'>f8'"},
        TBadCase{"npy no descr", "run.npy", NpyWithDict("{'fortran_order': False, 'shape': (0, 130), }"), true,
                 "no 'descr'"},
        TBadCase{"npy fortran order", "run.npy", NpyWithDict(NpyDict("<f8", "True", "(0, 130)")), true,
                 "column by column"},
        TBadCase{"npy one dimension", "run.npy", NpyWithDict(NpyDict("<f8", "False", "(130,)")), true,
                 "shape (130,)"},
        TBadCase{"npy 129 columns", "run.npy", NpyWithDict(NpyDict("<f8", "False", "(0, 129)")), true,
                 "shape (0, 129); a recording is (rows, 130)"},
        TBadCase{"npy three dimensions", "run.npy", NpyWithDict(NpyDict("<f8", "False", "(1, 130, 1)")), true,
                 "shape (1, 130, 1)"},
        TBadCase{"npy shape not numbers", "run.npy", NpyWithDict(NpyDict("<f8", "False", "(a, 130)")), true,
                 "shape (a, 130)"},
        TBadCase{"npy cut inside a row", "run.npy",
                 NpyHeader(3) + NpyRow(0, 0) + NpyRow(1, 0.05) + NpyRow(2, 0.1).substr(0, 500), true,
                 "its header counts 3 rows, but it holds 2 whole rows"},
        TBadCase{"npy without rows", "run.npy", NpyHeader(1), true, "holds 0 whole rows"},
        TBadCase{"npy block with fraction", "run.npy", NpyHeader(2) + NpyRow(0, 0) + NpyRow(0.5, 0), false,
                 "row 2 of 2: block 0.5 is not a whole number"},
        TBadCase{"npy negative block", "run.npy", NpyHeader(1) + NpyRow(-1, 0), false, "block -1"},
        TBadCase{"npy block NaN", "run.npy", NpyHeader(1) + NpyRow(std::nan(""), 0), false, "block nan"},
        TBadCase{"npy time NaN", "run.npy", NpyHeader(1) + NpyRow(0, std::nan("")), false,
                 "row 1 of 1: t_s nan is not a finite time"}),
    [](const auto &Info) { return CaseName(Info.param.Name); });

// What a spreadsheet may make of a recording on Windows: a byte order mark,
// CRLF line ends.
TEST(RecordingReader, ReadsCsvSavedWithByteOrderMarkAndCrlf)
{
    TScratchDirectory scratch("zav-reader-");
    std::string header = CsvHeader();
    // Position size() - 1 is just before the final \n, so the line now ends in \r\n.
    header.insert(header.size() - 1, "\r");
    std::string row = CsvRow("4", "0.25", "-0,,inf,-inf,5e-324");
    row.insert(row.size() - 1, "\r");
    WriteBytes(scratch.Path() / "run.csv", "\xEF\xBB\xBF" + header + row);

    TRecordingReader reader(scratch.Path() / "run.csv");
    TRecordedRow read;
    ASSERT_TRUE(reader.Next(read));
    EXPECT_EQ(read.Block, 4u);
    EXPECT_EQ(read.Seconds, 0.25);
    // Checked as bits, since -0.0 == 0.0 would let a lost sign pass.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(read.Values[0]), 0x8000000000000000u);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(read.Values[1]), Missing);
    EXPECT_EQ(read.Values[2], INFINITY);
    EXPECT_EQ(read.Values[3], -INFINITY);
    // 5e-324 reads as the smallest subnormal, whose bit pattern is 1; a reader that flushed
    // subnormals to zero would give 0.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(read.Values[4]), 1u);
    // The last field stands right before the \r, so it counts as empty only if the reader drops
    // that character first.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(read.Values[127]), Missing);
    EXPECT_FALSE(reader.Next(read));
}

// Bytes past the rows the header counts (a row being written when the
// header was last made true) are not read; NumPy ignores them too.
TEST(RecordingReader, NpyReadsTheRowsItsHeaderCountsAndNoMore)
{
    TScratchDirectory scratch("zav-reader-");
    // Two whole rows and 100 bytes of a third, under a header that counts 2. The spare bytes are
    // no error here, whereas too few bytes for the counted rows are refused.
    WriteBytes(scratch.Path() / "run.npy", NpyHeader(2) + NpyRow(7, 0) + NpyRow(8, 0.05) + NpyRow(9, 0.1).substr(0, 100));
    TRecordingReader reader(scratch.Path() / "run.npy");
    EXPECT_EQ(reader.Rows(), 2u);
    const auto rows = ReadAll(reader);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].Block, 8u);
    EXPECT_EQ(rows[1].Seconds, 0.05);
}

// Headers as NumPy's own writers make them: version 2.0, a header of
// another length, double quotes.
TEST(RecordingReader, NpyHeadersInOtherLayoutsRead)
{
    TScratchDirectory scratch("zav-reader-");
    // The second dictionary also has its keys in another order, no space within the shape and no
    // comma before the closing brace, so the reader cannot depend on one fixed text.
    for (const std::string &header :
         {NpyWithDict(NpyDict("<f8", "False", "(1, 130)"), 2),
          NpyWithDict("{\"shape\": (1,130), \"fortran_order\": False, \"descr\": \"<f8\"}")}) {
        // Each pass overwrites the same file; the reader of the pass before is gone by then, as it
        // lives inside the loop body.
        WriteBytes(scratch.Path() / "run.npy", header + NpyRow(3, 0.5));
        TRecordingReader reader(scratch.Path() / "run.npy");
        const auto rows = ReadAll(reader);
        ASSERT_EQ(rows.size(), 1u) << header;
        EXPECT_EQ(rows[0].Block, 3u);
    }
}

} // namespace
