/*
 * Tests the repair of a recording cut off by a crash, run for CSV and for npy. The fixture lets a
 * live recorder write in a side directory, copies its files while they are still unfinished and
 * damages the copy, so RepairRecording meets real recorder output. One test checks the rows, the
 * header and the .json after a repair; the others check that a refusal throws ERecordFileError and
 * leaves the files as they were. The copy has to be taken before Finish, which completes the live
 * recording.
 */
#include "state/Clock.h"
#include "recording/RecordFormat.h"
#include "recording/Recorder.h"
#include "tests/recording/RecordingFiles.h"
#include "recording/Repair.h"
#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <thread>

namespace {

using namespace RecordingFiles;
namespace fs = std::filesystem;

class RepairTest : public ::testing::TestWithParam<const char *> {
protected:
    // What a crash leaves: the .partial and .json of a recording in
    // progress, copied once Rows rows have been flushed, then Tail bytes of
    // a row the crash cut.
    fs::path Crashed(std::uint64_t Rows, const std::string &Tail)
    {
        const fs::path live = scratch.Path() / "live" / name;
        fs::create_directories(live.parent_path());
        TRecorderOptions options;
        options.FlushInterval = std::chrono::milliseconds(5);
        TRecorder recorder(live, {}, options);
        std::vector<double> values(128, 0.5);
        for (std::uint64_t i = 0; i < Rows; ++i) {
            // Makes the first channel hold the row's own number, so a test can tell which rows
            // survived and in what order.
            values[0] = static_cast<double>(i);
            recorder.Offer(i, ClockNow(), values.data(), values.size());
        }
        const fs::path livePartial = fs::path(live) += ".partial";
        while (recorder.Counts().Written < Rows) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Four flush intervals, so that rows already counted in Written get time to reach the file
        // before it is copied.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        fs::copy_file(livePartial, partial);
        fs::copy_file(fs::path(live) += ".json", fs::path(file) += ".json");
        // Ends the live recording; the copies taken above keep their unfinished state.
        recorder.Finish("operator");
        if (std::string(GetParam()) == "npy") {
            // Rows written since the header was last made true.
            std::fstream header(partial, std::ios::binary | std::ios::in | std::ios::out);
            // Overwrites the header in place, since in together with out opens without truncating.
            // For 40 rows it now claims 20, so a repair that believed it would lose half of them.
            header << NpyHeader(Rows / 2);
        }
        std::ofstream(partial, std::ios::binary | std::ios::app) << Tail;
        return partial;
    }

    // Members are initialised in this order, and name, file and partial build on the ones before
    // them.
    TScratchDirectory scratch{"zav-repair-"};
    std::string name = std::string("run.") + GetParam();
    fs::path file = scratch.Path() / name;
    fs::path partial = fs::path(file) += ".partial";
};

TEST_P(RepairTest, CutsBackToTheLastWholeRowAndCompletesTheJson)
{
    const bool csv = std::string(GetParam()) == "csv";
    // The CSV tail is 15 characters with no line end, the npy tail 700 bytes; the same numbers
    // must come back as BytesCut.
    Crashed(40, csv ? "40,0.125,0.5,0." : std::string(700, '\x7f'));
    const TRepairReport report = RepairRecording(partial);

    EXPECT_EQ(report.File, file);
    EXPECT_EQ(report.Rows, 40u);
    EXPECT_EQ(report.BytesCut, csv ? 15u : 700u);
    EXPECT_TRUE(report.JsonCompleted);
    EXPECT_FALSE(fs::exists(partial));
    const auto rows = ReadRows(file);  // throws on a cut row
    ASSERT_EQ(rows.size(), 40u);
    // Row 39 was offered with 39 as its first channel value; the cell arrives as raw bits and is
    // cast back.
    EXPECT_EQ(std::bit_cast<double>(rows[39][2]), 39.0);
    if (!csv) {
        EXPECT_EQ(NpyHeaderRows(file), 40u);
    }
    const std::string json = ReadText(fs::path(file) += ".json");
    EXPECT_EQ(JsonField(json, "ended_by"), "\"repaired\"");
    EXPECT_EQ(JsonCount(json, "blocks_written"), 40u);
    EXPECT_EQ(JsonField(json, "blocks_dropped"), "null");
    EXPECT_NE(JsonField(json, "stopped_utc"), "null");
    EXPECT_EQ(json.back(), '\n');
    EXPECT_EQ(json.find("    \n"), std::string::npos) << "the reserve was left";
    EXPECT_NE(RepairText(report).find("40 whole rows kept"), std::string::npos) << RepairText(report);
}

TEST_P(RepairTest, RefusesWhatItCannotRepairLeavingItAsItWas)
{
    Crashed(3, "");
    const auto size = fs::file_size(partial);
    // Takes the name the repaired file would get, so going ahead would overwrite another run.
    std::ofstream(file) << "another run";
    EXPECT_THROW(RepairRecording(partial), ERecordFileError);
    EXPECT_EQ(fs::file_size(partial), size);
    EXPECT_EQ(ReadText(file), "another run");
    fs::remove(file);
    EXPECT_THROW(RepairRecording(file), ERecordFileError);  // not a .partial
    // Not a recording: its start is not a recording's header.
    std::ofstream(partial, std::ios::binary | std::ios::trunc) << "something else entirely, longer than a line\n";
    EXPECT_THROW(RepairRecording(partial), ERecordFileError);
    EXPECT_EQ(ReadText(partial), "something else entirely, longer than a line\n");
}

// A recording in progress is the recorder's: a repair would cut rows it is
// writing and rename the file under it.
TEST_P(RepairTest, RefusesARecordingStillBeingWritten)
{
    TRecorder recorder(file, {});
    const std::vector<double> values(128, 0.5);
    for (std::uint64_t i = 0; i < 5; ++i) recorder.Offer(i, ClockNow(), values.data(), values.size());
    while (recorder.Counts().Written < 5) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    try {
        RepairRecording(partial);
        ADD_FAILURE() << "repaired a recording still being written";
    } catch (const ERecordFileError &error) {
        EXPECT_NE(std::string(error.what()).find(name + ".partial is still being recorded"), std::string::npos)
            << error.what();
    }
    EXPECT_TRUE(fs::exists(partial));
    EXPECT_FALSE(fs::exists(file));
    // A Finish without an error shows that the refused repair did not disturb the recorder's
    // files.
    EXPECT_EQ(recorder.Finish("operator"), std::nullopt);
    EXPECT_EQ(ReadRows(file).size(), 5u);
    EXPECT_EQ(JsonField(ReadText(fs::path(file) += ".json"), "ended_by"), "\"operator\"");
}

INSTANTIATE_TEST_SUITE_P(Formats, RepairTest, ::testing::Values("csv", "npy"),
                         [](const auto &info) { return std::string(info.param); });

} // namespace
