/*
 * Drives TRecordControl with the calls a window would make (record clicks, a run starting and
 * stopping, polls, closing) and looks at what comes of them: the files in a scratch folder, the
 * tick in a fake view and the failures waiting for the error box. Blocks go in through
 * DataCallback, into the delivery that the fixture opens before each test and closes after it, so
 * the recording has to pick them up from there. The last tests check the default file names and
 * the health line as plain functions, without a recording.
 */
#include "tests/support/BlockBytes.h"
#include "state/ChannelTable.h"
#include "tests/support/CountingSink.h"
#include "acquisition/Delivery.h"
#include "tests/support/FailingSink.h"
#include "tests/support/ParamNames.h"
#include "window/CheckWindow.h"
#include "window/RecordControl.h"
#include "tests/recording/RecordingFiles.h"
#include "tests/support/ScratchDirectory.h"
#include "acquisition/StreamHealth.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace {

using namespace RecordingFiles;
namespace fs = std::filesystem;

// Stands in for the window: it answers the save dialog at once with a path set by the test, and
// keeps what the control suggested and the last tick it set.
class TFakeRecordView final : public TRecordView {
public:
    std::optional<fs::path> AskRecordFile(const std::string &Suggested) override
    {
        suggested.push_back(Suggested);
        return answer;
    }
    void SetRecordTicked(bool Ticked) override { ticked = Ticked; }

    // The path the dialog gives; nullopt is a cancelled dialog.
    std::optional<fs::path> answer;
    // Starts ticked, as after the operator's click, so that a test finding it false knows that the
    // control cleared it.
    bool ticked = true;
    std::vector<std::string> suggested;
};

// The failures Control has met so far, for the window's error box.
std::vector<std::string> Boxes(TRecordControl &Control)
{
    // TakeFailure hands over one failure at a time and nullopt when none is left, so a second call
    // of Boxes returns only what failed in between.
    std::vector<std::string> boxes;
    while (auto failure = Control.TakeFailure()) boxes.push_back(*failure);
    return boxes;
}

class RecordControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetChannels();
        OpenDelivery(sink);
        view.answer = scratch.Path() / "run.csv";
    }
    // Runs after the test's own objects are gone but before the fixture's members are destroyed,
    // so the sink still exists while the delivery closes.
    void TearDown() override { CloseDelivery(); }

    static void Deliver(double Base)
    {
        const auto block = TestBlocks::RampBlock(128, Base);
        DataCallback(block.data(), static_cast<uint32_t>(block.size()));
    }
    std::string Json() const { return ReadText(scratch.Path() / "run.csv.json"); }
    // A flush every 5 ms, for tests that need the writing to happen soon after a block is
    // delivered.
    TRecorderOptions Fast()
    {
        TRecorderOptions options;
        options.FlushInterval = std::chrono::milliseconds(5);
        return options;
    }

    TScratchDirectory scratch{"zav-record-control-"};
    TCountingSink sink;
    TFakeRecordView view;
};

TEST_F(RecordControlTest, CancellingTheDialogClearsTheBoxAndRecordsNothing)
{
    view.answer.reset();
    TRecordControl control(view);
    control.RecordClicked(true, true);
    ASSERT_EQ(view.suggested.size(), 1u);
    // Only the start is compared, as the rest of the name comes from the clock.
    EXPECT_EQ(view.suggested[0].substr(0, 4), "zav-");
    EXPECT_FALSE(view.ticked);
    EXPECT_FALSE(control.Recording());
    EXPECT_TRUE(fs::is_empty(scratch.Path()));
}

// Ticked before Run: the recording begins with the run, carries what the
// run was started with, and ends with it; Record is cleared with Run.
TEST_F(RecordControlTest, TickedBeforeRunRecordsThatRunFromItsFirstBlockUntilRunIsCleared)
{
    TRecordControl control(view);
    // The second argument says whether a run is in progress. Without one the click only asks for
    // the file, and nothing is made on disk until RunStarting.
    control.RecordClicked(true, false);
    EXPECT_FALSE(control.Recording());
    EXPECT_TRUE(fs::is_empty(scratch.Path()));

    // Blocks are numbered from this reset, so the first one delivered below has index 0.
    ResetStreamHealth();
    control.RunStarting({0.25, std::string("rate 5\n")});
    ASSERT_TRUE(control.Recording());
    Deliver(10);
    Deliver(20);
    control.RunStopped();

    EXPECT_FALSE(control.Recording());
    EXPECT_FALSE(view.ticked);
    const auto rows = ReadRows(scratch.Path() / "run.csv");
    ASSERT_EQ(rows.size(), 2u);
    // ReadRows gives each value as its bits, which are turned back into a double here.
    EXPECT_EQ(std::bit_cast<double>(rows[0][0]), 0.0);
    const std::string json = Json();
    EXPECT_EQ(JsonField(json, "ended_by"), "\"run stopped\"");
    EXPECT_EQ(JsonField(json, "threshold_sent"), "0.25");
    // JsonField returns the value as it stands in the file, with its quotes and with the line
    // break still escaped.
    EXPECT_EQ(JsonField(json, "config_text"), "\"rate 5\\n\"");

    // A further run is not recorded unless asked again.
    control.RunStarting({});
    EXPECT_FALSE(control.Recording());
}

// A way for a recording to end, and the reason expected in the .json. End is a plain function
// pointer, so the lambdas given for it cannot capture anything.
struct TEndCase {
    const char *EndedBy;
    void (*End)(TRecordControl &);
};

// gtest finds this by its name and prints the reason in its messages; without it the struct would
// be shown as raw bytes.
void PrintTo(const TEndCase &Case, std::ostream *Out)
{
    *Out << Case.EndedBy;
}

class RecordControlEndTest : public RecordControlTest, public ::testing::WithParamInterface<TEndCase> {};

TEST_P(RecordControlEndTest, TickedWhileRunningBeginsAtOnceAndSaysHowItEnded)
{
    ResetStreamHealth();
    // Delivered before the recording begins, so it takes index 0 and must be missing from the
    // file. The block recorded later then has index 1, which shows that the index counts in the
    // run and not in the file.
    Deliver(0);
    {
        // The control lives only in this inner block, so it is destroyed before the files are
        // read. The case whose End does nothing relies on that: its recording is ended by the
        // destructor, as "window closed".
        TRecordControl control(view);
        control.RunStarting({std::nullopt, std::nullopt});
        control.RecordClicked(true, true);
        ASSERT_TRUE(control.Recording());
        Deliver(1);
        GetParam().End(control);
        EXPECT_TRUE(Boxes(control).empty());
    }
    const auto rows = ReadRows(scratch.Path() / "run.csv");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(std::bit_cast<double>(rows[0][0]), 1.0);  // its index in the run
    EXPECT_EQ(JsonField(Json(), "ended_by"), std::string("\"") + GetParam().EndedBy + "\"");
    EXPECT_EQ(JsonField(Json(), "threshold_sent"), "null");
}

// The index is added to each name because two cases share "window closed", and gtest refuses names
// that occur twice.
INSTANTIATE_TEST_SUITE_P(
    Ends, RecordControlEndTest,
    ::testing::Values(TEndCase{"operator", [](TRecordControl &c) { c.RecordClicked(false, true); }},
                      TEndCase{"run stopped", [](TRecordControl &c) { c.RunStopped(); }},
                      TEndCase{"window closed", [](TRecordControl &c) { c.WindowClosing(); }},
                      TEndCase{"window closed", [](TRecordControl &) {}}),
    [](const auto &info) { return CaseName(info.param.EndedBy) + std::to_string(info.index); });

TEST_F(RecordControlTest, FileThatCannotBeMadeShowsABoxAndClearsTheBox)
{
    { std::ofstream(scratch.Path() / "plain"); }
    // A plain file stands where the path needs a folder, so run.csv cannot be created under it.
    view.answer = scratch.Path() / "plain" / "run.csv";
    TRecordControl control(view);
    control.RecordClicked(true, true);
    EXPECT_FALSE(control.Recording());
    EXPECT_FALSE(view.ticked);
    const auto boxes = Boxes(control);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("plain is not a folder"), std::string::npos) << boxes[0];
}

// The dialog asked about the file, not about what a crash left beside it,
// which may still be repaired.
TEST_F(RecordControlTest, PartialLeftByACrashIsNotOverwrittenUnasked)
{
    { std::ofstream(scratch.Path() / "run.csv.partial", std::ios::binary) << "block,t_s\n0,0.5"; }
    TRecordControl control(view);
    control.RecordClicked(true, true);
    EXPECT_FALSE(control.Recording());
    EXPECT_FALSE(view.ticked);
    const auto boxes = Boxes(control);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(Utf8(scratch.Path() / "run.csv.partial") + " is left from a recording that did not end"),
              std::string::npos)
        << boxes[0];
    // The bytes are still those written above, including the last row without its line end.
    EXPECT_EQ(ReadText(scratch.Path() / "run.csv.partial"), "block,t_s\n0,0.5");
}

// The run goes on; the recording ends with a box at the next poll.
TEST_F(RecordControlTest, FailingFileEndsTheRecordingAtThePollWithABox)
{
    TRecorderOptions options = Fast();
    // Puts a sink that fails with this message in the place of the real file, so no full disk is
    // needed.
    options.OpenSink = [](const fs::path &File) {
        return std::make_unique<TFailingSink>(File, "Cannot write run.csv.partial: No space left on device");
    };
    TRecordControl control(view, options);
    control.RecordClicked(true, true);
    Deliver(1);
    std::vector<std::string> boxes;
    // The failure may turn up some time after the block is delivered, so the test polls until a
    // box comes, giving up after 2000 rounds of at least 1 ms, about two seconds.
    for (int i = 0; i < 2000 && boxes.empty(); ++i) {
        control.Poll();
        boxes = Boxes(control);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(control.Recording());
    EXPECT_FALSE(view.ticked);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "The recording to run.csv ended: Cannot write run.csv.partial: No space left on device");
    // The .json takes the bare reason, while the box puts the file's name before it.
    EXPECT_EQ(JsonField(Json(), "ended_by"), "\"Cannot write run.csv.partial: No space left on device\"");
    EXPECT_TRUE(ReadRows(scratch.Path() / "run.csv").empty());
}

// The data file is whole but its .json could not be completed: the box
// says so when the recording ends.
TEST_F(RecordControlTest, JsonThatCannotBeCompletedIsSaidInABox)
{
    TRecordControl control(view, Fast());
    control.RecordClicked(true, true);
    Deliver(1);
    // The file has to go first, as a folder cannot be made under a name that a file holds. The
    // folder then stands in the way when the control completes the .json.
    fs::remove(scratch.Path() / "run.csv.json");
    fs::create_directory(scratch.Path() / "run.csv.json");
    control.RecordClicked(false, true);
    const auto boxes = Boxes(control);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Cannot complete " + Utf8(scratch.Path() / "run.csv.json")), std::string::npos) << boxes[0];
}

// The save dialog's name outside any code page: recorded there, and shown
// in UTF-8 on the health line.
TEST_F(RecordControlTest, NameOutsideTheCodePageIsRecordedAndShown)
{
    // A u8 literal is read as UTF-8 when it becomes a path, whatever the system's code page is.
    const fs::path folder = scratch.Path() / u8"Messung \u00dc \u6e2c\u5b9a";
    fs::create_directory(folder);
    view.answer = folder / u8"\u6e2c\u5b9a.csv";
    TRecordControl control(view, Fast());
    control.RecordClicked(true, true);
    ASSERT_TRUE(control.Recording());
    Deliver(1);
    // Eight bytes are two characters of three bytes each and then ".c".
    EXPECT_EQ(control.Health(".")->Text.substr(0, 8), "\xe6\xb8\xac\xe5\xae\x9a.c");
    control.RecordClicked(false, true);
    EXPECT_TRUE(Boxes(control).empty());
    EXPECT_EQ(ReadRows(*view.answer).size(), 1u);
}

TEST(RecordControlText, DefaultNameIsTheLocalTimeOfTheTick)
{
    // A tm counts years from 1900 and months from 0, so month 11 is December and gives "12" in the
    // name. Single digits are padded: second 7 becomes "07".
    std::tm time{};
    time.tm_year = 2026 - 1900;
    time.tm_mon = 11;
    time.tm_mday = 15;
    time.tm_hour = 10;
    time.tm_min = 15;
    time.tm_sec = 7;
    EXPECT_EQ(DefaultRecordName(time), "zav-20261215-101507.csv");
    EXPECT_EQ(DefaultReportName(time), "check-20261215-101507.html") << "a check's report, the same way";
}

TEST(RecordControlText, HealthShowsNameSizeAndDroppedInTheErrorColourAboveZero)
{
    TRecordCounts counts;
    // Megabytes here are millions of bytes: 1,250,000 is 1.25 MB and is shown with one decimal as
    // 1.2. The decimal separator is the last argument of RecordHealth.
    counts.Bytes = 1'250'000;
    const auto quiet = RecordHealth("run.csv", counts, ",");
    EXPECT_EQ(quiet.Text, "run.csv · 1,2 MB · 0 dropped");
    EXPECT_FALSE(quiet.Alarm);
    counts.Dropped = 3;
    const auto alarm = RecordHealth("run.npy", counts, ".");
    EXPECT_EQ(alarm.Text, "run.npy · 1.2 MB · 3 dropped");
    EXPECT_TRUE(alarm.Alarm);
}

} // namespace
