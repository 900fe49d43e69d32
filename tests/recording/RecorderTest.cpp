/*
 * Records blocks of channel values to .csv and .npy files through TRecorder and reads the files
 * back to check rows, counts and the .json written beside them. A test offers blocks with an
 * index, the recorder's own thread writes them to a .partial file, and Finish gives that file its
 * final name and completes the .json. Failures come from a sink wrapped around the real one, which
 * the test steers through a shared TSinkControl, or from the system itself by way of links,
 * removed files and a size limit. That control has to outlive its recorder. The last test sends
 * blocks through the delivery routine instead of offering them directly.
 */
#include "tests/support/BlockBytes.h"
#include "state/ChannelTable.h"
#include "state/Clock.h"
#include "tests/support/CountingSink.h"
#include "acquisition/Delivery.h"
#include "tests/support/ParamNames.h"
#include "recording/Recorder.h"
#include "tests/recording/RecordingFiles.h"
#include "tests/support/ScratchDirectory.h"
#include "acquisition/StreamHealth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#if !defined(_WIN32)
#  include <csignal>
#  include <sys/resource.h>
#  include <unistd.h>
#endif

namespace {

using namespace RecordingFiles;
namespace fs = std::filesystem;

// The bits of a quiet NaN with its sign set. Rows are compared as bits because a NaN is unequal
// even to itself, so comparing doubles could not recognise a missing channel.
constexpr std::uint64_t Missing = 0xFFF8000000000000ull;

// Tests that sleep or poll for a flush rely on this short interval; their pauses of 7 and 15 ms
// are chosen to be longer than it.
TRecorderOptions Fast()
{
    TRecorderOptions options;
    options.FlushInterval = std::chrono::milliseconds(5);
    return options;
}

// Channel i gets Base + i, so a value read back tells which channel it came from: Ramp(10, 3) is
// 10, 11, 12.
std::vector<double> Ramp(double Base, std::size_t Count = 128)
{
    std::vector<double> values(Count);
    for (std::size_t i = 0; i < Count; ++i) values[i] = Base + static_cast<double>(i);
    return values;
}

void Offer(TRecorder &Recorder, std::uint64_t Index, const std::vector<double> &Values)
{
    Recorder.Offer(Index, ClockNow(), Values.data(), Values.size());
}

class RecorderFormatTest : public ::testing::TestWithParam<const char *> {
protected:
    TScratchDirectory scratch{"zav-recorder-"};
    // Built from scratch, so it must be declared after it: members are initialised in the order of
    // their declaration. The parameter is the extension, which selects the file format.
    fs::path file = scratch.Path() / (std::string("run.") + GetParam());
};

// Every class of double in both formats: what is read back has the same
// bits; only CSV's NaN, an empty field, comes back as the missing marker.
TEST_P(RecorderFormatTest, EveryKindOfDoubleReadsBackToTheSameBits)
{
    const std::vector<std::uint64_t> bits = {
        0x0000000000000000, 0x8000000000000000,  // both zeros
        0x0000000000000001, 0x800FFFFFFFFFFFFF,  // smallest and largest subnormals
        0x0010000000000000, 0x7FEFFFFFFFFFFFFF, 0xFFEFFFFFFFFFFFFF,  // smallest normal, both extremes
        0x7FF0000000000000, 0xFFF0000000000000,  // infinities
        0x7FF8000000000000, 0xFFF8000000000000, 0x7FF0000000000001,  // NaNs, one signalling
        std::bit_cast<std::uint64_t>(0.1), std::bit_cast<std::uint64_t>(1.0 / 3),
        std::bit_cast<std::uint64_t>(-123456.789e-300), std::bit_cast<std::uint64_t>(9007199254740993.0)};
    std::vector<double> values(128);
    // The 16 patterns repeat over the 128 channels, so each falls on 8 of them; channel 17, for
    // example, carries the second pattern, negative zero.
    for (std::size_t i = 0; i < 128; ++i) values[i] = std::bit_cast<double>(bits[i % bits.size()]);
    {
        TRecorder recorder(file, {}, Fast());
        Offer(recorder, 7, values);
        EXPECT_EQ(recorder.Finish("operator"), std::nullopt);
    }
    const auto rows = ReadRows(file);
    ASSERT_EQ(rows.size(), 1u);
    // Column 0 is the block's index as it was offered, not a row count: the single row here says
    // 7. The channels begin at column 2, hence the 2 + i below.
    EXPECT_EQ(std::bit_cast<double>(rows[0][0]), 7.0);
    const bool csv = std::string(GetParam()) == "csv";
    for (std::size_t i = 0; i < 128; ++i) {
        // An empty CSV field cannot keep a NaN's sign or payload, so each NaN comes back from CSV
        // as Missing. The .npy must return even the signalling one unchanged.
        const std::uint64_t expected = csv && std::isnan(values[i]) ? Missing : bits[i % bits.size()];
        EXPECT_EQ(rows[0][2 + i], expected) << "channel " << i;
    }
}

TEST_P(RecorderFormatTest, ShortBlocksLeaveTheChannelsTheyDidNotCoverMissing)
{
    {
        TRecorder recorder(file, {}, Fast());
        // Three values cover channels 0 to 2, so channel 2 reads 12 and channel 3 is missing. The
        // empty block after it still gets a row of its own, which keeps the row count equal to the
        // blocks written; both count as short.
        Offer(recorder, 0, Ramp(10, 3));
        Offer(recorder, 1, {});
        Offer(recorder, 2, Ramp(20));
        recorder.Finish("operator");
    }
    const auto rows = ReadRows(file);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(std::bit_cast<double>(rows[0][2 + 2]), 12.0);
    EXPECT_EQ(rows[0][2 + 3], Missing);
    EXPECT_EQ(rows[1][2 + 0], Missing);
    EXPECT_EQ(std::bit_cast<double>(rows[2][2 + 127]), 147.0);
    const std::string json = ReadText(fs::path(file) += ".json");
    EXPECT_EQ(JsonCount(json, "blocks_short"), 2u);
    EXPECT_EQ(JsonCount(json, "blocks_written"), 3u);
}

TEST_P(RecorderFormatTest, WritesToPartialThenRenamesAndCompletesTheJson)
{
    fs::path partial = file;
    partial += ".partial";
    // The suffix is added to a copy, because += changes the path it is applied to and file is
    // needed again as it is. Unlike /, it adds no separator, so the result is run.csv.json or
    // run.npy.json.
    const fs::path json = fs::path(file) += ".json";
    TRecordingInfo info;
    info.ThresholdSent = 0.5;
    info.ConfigText = "rate 5\n\"quoted\"\n";
    TRecorder recorder(file, info, Fast());
    EXPECT_TRUE(fs::exists(partial));
    EXPECT_FALSE(fs::exists(file));
    // The .json exists from the start of the recording with ended_by still null, so a recording
    // that was cut off can be told from one that was finished.
    EXPECT_EQ(JsonField(ReadText(json), "ended_by"), "null");
    Offer(recorder, 0, Ramp(1));
    EXPECT_EQ(recorder.Finish("run stopped"), std::nullopt);

    EXPECT_FALSE(fs::exists(partial));
    EXPECT_EQ(ReadRows(file).size(), 1u);
    const std::string text = ReadText(json);
    EXPECT_EQ(JsonField(text, "ended_by"), "\"run stopped\"");
    EXPECT_EQ(JsonField(text, "threshold_sent"), "0.5");
    // The line ends and quotes of the configuration text must arrive escaped, or the .json could
    // not be parsed.
    EXPECT_EQ(JsonField(text, "config_text"), "\"rate 5\\n\\\"quoted\\\"\\n\"");
    EXPECT_EQ(JsonField(text, "rate_asked"), "20");
    EXPECT_EQ(JsonField(text, "channels"), "128");
    EXPECT_NE(JsonField(text, "stopped_utc"), "null");
}

INSTANTIATE_TEST_SUITE_P(Formats, RecorderFormatTest, ::testing::Values("csv", "npy"),
                         [](const auto &info) { return std::string(info.param); });

// A sink over the real file that can be held (its writes wait) or made to
// fail from a chosen call on, and that checks the .npy on disk each time
// its header has been rewritten.
struct TSinkControl {
    // Guards held, which the recorder's thread waits on while the test changes it.
    std::mutex mutex;
    std::condition_variable released;
    bool held = false;
    // Atomic because the test sets it while the recorder's thread may be reading it. Null means
    // that no call fails.
    std::atomic<const char *> failOn{nullptr};  // "create", "append", "sync"
    // A failing append first writes all of its piece but this many bytes,
    // as a full disk takes what fits.
    std::size_t appendRefuses = 0;
    // This count and the failure text are written on the recorder's thread without the lock, so a
    // test reads them after Finish.
    int headerChecks = 0;
    std::string checkFailure;
};

// Passes each call on to a real file sink after first waiting or failing as the control says, so
// what the tests read back has really been on disk.
class TControlledSink final : public TRecordSink {
public:
    TControlledSink(const fs::path &File, TSinkControl &Control) : file_(File), control_(Control)
    {
        // Checked before the real sink is opened, so a creation that fails on demand leaves no
        // file behind.
        Check("create");
        inner_ = OpenFileSink(File);
    }
    void Append(const char *Bytes, std::size_t Count) override
    {
        Wait();
        try {
            Check("append");
        } catch (const ERecordFileError &error) {
            // With 5 bytes refused, a piece of 1000 gets 995 bytes written. The min keeps the
            // unsigned subtraction from wrapping when the piece is shorter than the refusal. The
            // error carries the number of bytes that arrived, from which the recorder can tell
            // which rows are whole.
            const std::size_t reached = Count - std::min(Count, control_.appendRefuses);
            inner_->Append(Bytes, reached);
            throw ERecordFileError(error.what(), reached);
        }
        inner_->Append(Bytes, Count);
    }
    void WriteAt(std::uint64_t Offset, const char *Bytes, std::size_t Count) override
    {
        inner_->WriteAt(Offset, Bytes, Count);
        // A write at offset 0 is a rewrite of the header. The name is searched for ".npy" and not
        // tested for its ending, because during the recording the file is called run.npy.partial.
        if (Offset == 0 && file_.string().find(".npy") != std::string::npos) {
            try {
                NpyHeaderRows(file_);
            } catch (const std::exception &error) {
                // A bad header is noted for the test to find later. Letting the exception out
                // would look to the recorder like a failed write and change the run under test.
                control_.checkFailure = error.what();
            }
            ++control_.headerChecks;
        }
    }
    void Sync() override
    {
        Check("sync");
        inner_->Sync();
    }
    void Truncate(std::uint64_t Size) override { inner_->Truncate(Size); }
    void Close() override { inner_->Close(); }

private:
    void Wait()
    {
        std::unique_lock lock(control_.mutex);
        // The condition is tested again after each wake-up, so a spurious one does not let a held
        // write through.
        control_.released.wait(lock, [&] { return !control_.held; });
    }
    void Check(const char *Call)
    {
        // Loaded once, so the null test and the comparison see the same value even if the test
        // thread changes it in between. The names are compared by their characters, not by
        // address.
        const char *failOn = control_.failOn.load();
        if (failOn && std::string(failOn) == Call)
            throw ERecordFileError(std::string("Cannot write: ") + Call + " failed on demand");
    }
    fs::path file_;
    TSinkControl &control_;
    std::unique_ptr<TRecordSink> inner_;
};

TRecorderOptions Controlled(TSinkControl &Control, std::size_t Capacity = 16384)
{
    TRecorderOptions options = Fast();
    options.QueueCapacity = Capacity;
    // The control is captured by reference, so tests declare it before the recorder; it is then
    // destroyed after it.
    options.OpenSink = [&Control](const fs::path &File) { return std::make_unique<TControlledSink>(File, Control); };
    return options;
}

TEST(Recorder, OverflowingQueueDropsBlocksCountedAndShownByTheIndexGap)
{
    TScratchDirectory scratch("zav-recorder-");
    const fs::path file = scratch.Path() / "run.npy";
    TSinkControl control;
    TRecorder recorder(file, {}, Controlled(control, 8));
    {
        std::lock_guard lock(control.mutex);
        // With the writer held and room for 8 blocks, 5000 offers must overflow the queue. Offer
        // has to return without waiting for the writer, or this loop would never reach the release
        // below it.
        control.held = true;
    }
    const auto values = Ramp(0);
    constexpr std::uint64_t Delivered = 5000;
    for (std::uint64_t i = 0; i < Delivered; ++i) Offer(recorder, i, values);
    {
        std::lock_guard lock(control.mutex);
        control.held = false;
    }
    // The release has to come before Finish, which needs the held writer to write what is still
    // queued.
    control.released.notify_all();
    ASSERT_EQ(recorder.Finish("operator"), std::nullopt);

    const auto counts = recorder.Counts();
    EXPECT_GT(counts.Dropped, 0u);
    EXPECT_EQ(counts.Written + counts.Dropped, Delivered);
    const auto rows = ReadRows(file);
    ASSERT_EQ(rows.size(), counts.Written);
    std::uint64_t gaps = 0, previous = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto index = static_cast<std::uint64_t>(std::bit_cast<double>(rows[r][0]));
        EXPECT_TRUE(r == 0 || index > previous);
        // Counts the indices skipped before this row. If 8 blocks were delivered and rows 0, 1 and
        // 5 written, the steps add 0, 0 and 3, and the tail below adds 8 - 1 - 5 = 2: five
        // dropped, three written.
        gaps += index - (r == 0 ? 0 : previous + 1);
        previous = index;
    }
    // Blocks dropped after the last written row leave no later index to show the gap, so they are
    // counted from the number delivered.
    gaps += Delivered - 1 - previous;
    EXPECT_EQ(gaps, counts.Dropped);
    const std::string json = ReadText(fs::path(file) += ".json");
    EXPECT_EQ(JsonCount(json, "blocks_written") + JsonCount(json, "blocks_dropped"), Delivered);
}

TEST(Recorder, NpyHeaderIsValidAfterEveryFlush)
{
    TScratchDirectory scratch("zav-recorder-");
    TSinkControl control;
    TRecorder recorder(scratch.Path() / "run.npy", {}, Controlled(control));
    const auto values = Ramp(0);
    for (std::uint64_t i = 0; i < 400; ++i) {
        Offer(recorder, i, values);
        // Ten pauses, at blocks 0, 40 and so on up to 360, each longer than the flush interval.
        // They spread the recording over several flushes; the sink checks the header at each
        // rewrite, and at least five are asked for.
        if (i % 40 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(7));
    }
    recorder.Finish("operator");
    EXPECT_GE(control.headerChecks, 5);
    EXPECT_EQ(control.checkFailure, "");
    EXPECT_EQ(NpyHeaderRows(scratch.Path() / "run.npy"), 400u);
}

struct TFailureCase {
    const char *Name;
    const char *FailOn;
};

void PrintTo(const TFailureCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class RecorderFailureTest : public ::testing::TestWithParam<TFailureCase> {};

// A write or flush that fails ends the writing; the rows written before it
// stay, loadable, in the renamed file, and the .json says why.
TEST_P(RecorderFailureTest, FailureKeepsWhatWasWrittenAndSaysWhy)
{
    TScratchDirectory scratch("zav-recorder-");
    const fs::path file = scratch.Path() / "run.npy";
    TSinkControl control;
    TRecorder recorder(file, {}, Controlled(control));
    const auto values = Ramp(0);
    Offer(recorder, 0, values);
    while (NpyHeaderRows(fs::path(file) += ".partial") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Set once the .partial's header counts a row, so there is something on disk that the failure
    // must preserve.
    control.failOn = GetParam().FailOn;
    for (std::uint64_t i = 1; i < 10; ++i) Offer(recorder, i, values);
    while (!recorder.Failure()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The writer has already failed on its own by now, so Finish must return that failure and
    // "operator" must not appear as the reason in the .json.
    const auto failure = recorder.Finish("operator");

    ASSERT_TRUE(failure);
    EXPECT_NE(failure->find("failed on demand"), std::string::npos);
    EXPECT_GE(ReadRows(file).size(), 1u);
    const std::string json = ReadText(fs::path(file) += ".json");
    EXPECT_EQ(JsonField(json, "ended_by"), "\"" + *failure + "\"");
    // Blocks still queued or offered after the failure count as dropped, so the two counts add up
    // to the ten offered however the threads were timed.
    EXPECT_EQ(JsonCount(json, "blocks_written") + JsonCount(json, "blocks_dropped"), 10u);
}

// A suite of its own so that it can reuse the fixture without running its tests again: tests
// written for RecorderFormatTest are not inherited.
class RecorderFullDiskTest : public RecorderFormatTest {};

// A full disk takes the part of a piece that fits and refuses the rest: the
// whole rows of that part stay, the row it cut is gone, and the file, the
// .npy header and the .json agree on what is there.
TEST_P(RecorderFullDiskTest, KeepsTheWholeRowsOfAPieceTakenInPart)
{
    TSinkControl control;
    TRecorderOptions options = Controlled(control);
    // One piece, written when the recording ends.
    options.FlushInterval = std::chrono::hours(1);
    TRecorder recorder(file, {}, options);
    for (std::uint64_t i = 0; i < 10; ++i) Offer(recorder, i, Ramp(0.25 * static_cast<double>(i)));
    // Set before failOn: storing the atomic afterwards makes this plain field visible to the
    // recorder's thread by the time it sees the failure. Five bytes are less than a row, so the
    // cut falls inside the tenth and nine stay whole.
    control.appendRefuses = 5;
    control.failOn = "append";
    const auto failure = recorder.Finish("operator");

    ASSERT_TRUE(failure);
    const auto counts = recorder.Counts();
    EXPECT_EQ(counts.Written, 9u);
    EXPECT_EQ(counts.Dropped, 1u);
    const auto rows = ReadRows(file);  // throws on a cut row
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(std::bit_cast<double>(rows[8][0]), 8.0);
    // Block 8 starts at 0.25 * 8 = 2, so its channel 127 holds 2 + 127 = 129.
    EXPECT_EQ(std::bit_cast<double>(rows[8][2 + 127]), 129.0);
    if (std::string(GetParam()) == "npy") {
        EXPECT_EQ(NpyHeaderRows(file), 9u);
        // The exact size shows that the rest of the cut row was removed from the file and not
        // merely left out of the header's count.
        EXPECT_EQ(fs::file_size(file), NpyHeaderSize + 9 * NpyRowSize);
    }
    const std::string json = ReadText(fs::path(file) += ".json");
    EXPECT_EQ(JsonCount(json, "blocks_written"), 9u);
    EXPECT_EQ(JsonCount(json, "blocks_dropped"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Formats, RecorderFullDiskTest, ::testing::Values("csv", "npy"),
                         [](const auto &info) { return std::string(info.param); });

// A .npy whose writing failed after some flushes: its header counts the rows
// the file holds, not those of the last flush.
TEST(Recorder, NpyHeaderCountsTheRowsInTheFileAfterAFailure)
{
    TScratchDirectory scratch("zav-recorder-");
    const fs::path file = scratch.Path() / "run.npy";
    TSinkControl control;
    TRecorderOptions options = Controlled(control);
    options.FlushInterval = std::chrono::hours(1);
    TRecorder recorder(file, {}, options);
    for (std::uint64_t i = 0; i < 3; ++i) Offer(recorder, i, Ramp(0));
    // The hour-long interval keeps the rows unflushed until Finish. There the append succeeds and
    // the sync fails, so the three rows are in the file although no flush was completed.
    control.failOn = "sync";
    ASSERT_TRUE(recorder.Finish("operator"));
    EXPECT_EQ(NpyHeaderRows(file), 3u);
    EXPECT_EQ(ReadRows(file).size(), 3u);
}

// A .json that cannot be completed is said beside what ended the recording.
TEST(Recorder, JsonThatCannotBeCompletedIsSaid)
{
    TScratchDirectory scratch("zav-recorder-");
    const fs::path file = scratch.Path() / "run.csv";
    const fs::path json = fs::path(file) += ".json";
    TRecorder recorder(file, {}, Fast());
    Offer(recorder, 0, Ramp(0));
    // Its name taken by a folder, nothing can be written there.
    fs::remove(json);
    fs::create_directory(json);
    const auto failure = recorder.Finish("operator");
    ASSERT_TRUE(failure);
    // Named with its folder, as given.
    EXPECT_NE(failure->find("Cannot complete " + Utf8(json) + " ("), std::string::npos) << *failure;
    // The failure concerns the .json alone; the data file has still been given its final name and
    // holds its row.
    EXPECT_EQ(ReadRows(file).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Sink, RecorderFailureTest,
                         ::testing::Values(TFailureCase{"DiskFull", "append"}, TFailureCase{"MediumGone", "sync"}),
                         [](const auto &info) { return std::string(info.param.Name); });

TEST(Recorder, FileThatCannotBeCreatedFailsTheStartLeavingNothing)
{
    TScratchDirectory scratch("zav-recorder-");
    TSinkControl control;
    control.failOn = "create";
    EXPECT_THROW(TRecorder(scratch.Path() / "run.csv", {}, Controlled(control)), ERecordFileError);
    // A real one: the folder is a file.
    { std::ofstream(scratch.Path() / "plain"); }
    try {
        TRecorder recorder(scratch.Path() / "plain" / "run.csv", {});
        ADD_FAILURE() << "recording into a file as a folder started";
    } catch (const ERecordFileError &error) {
        EXPECT_NE(std::string(error.what()).find("plain is not a folder"), std::string::npos) << error.what();
    }
    // The one entry left is the file "plain" made by the test itself, so neither failed start left
    // a .partial or a .json.
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.Path()), fs::directory_iterator()), 1);
    // An extension that names no format is reported as a wrong argument, not as a file error.
    EXPECT_THROW(TRecorder(scratch.Path() / "run.txt", {}), std::invalid_argument);
}

// A name one of whose files exists: refused as it is, unless the user said
// to overwrite; then the old files all go, so that none is left beside the
// new recording's.
class RecorderNameInUseTest : public ::testing::TestWithParam<const char *> {
protected:
    TScratchDirectory scratch{"zav-recorder-"};
    fs::path file = scratch.Path() / "run.csv";
    // With the empty suffix this is the data file itself; the other two parameters take the names
    // of the files beside it.
    fs::path taken = fs::path(file) += GetParam();
    void SetUp() override { std::ofstream(taken) << "earlier run"; }
};

TEST_P(RecorderNameInUseTest, IsRefusedLeavingTheFileAsItWas)
{
    EXPECT_THROW(TRecorder(file, {}, Fast()), ERecordFileExists);
    EXPECT_EQ(ReadText(taken), "earlier run");
    // The refusal must come before the recorder creates anything: the earlier file is still alone
    // in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.Path()), fs::directory_iterator()), 1);
}

TEST_P(RecorderNameInUseTest, IsOverwrittenWhenTheUserSaysSo)
{
    TRecorderOptions options = Fast();
    options.Overwrite = true;
    TRecorder recorder(file, {}, options);
    if (std::string(GetParam()).empty()) {
        // The old data file goes when the recording starts, not when the finished one is renamed
        // over it. Otherwise an earlier run's data would stand beside the new .json in the
        // meantime.
        EXPECT_FALSE(fs::exists(file));
    }
    Offer(recorder, 0, Ramp(0));
    EXPECT_EQ(recorder.Finish("operator"), std::nullopt);
    EXPECT_EQ(ReadRows(file).size(), 1u);
    EXPECT_EQ(JsonCount(ReadText(fs::path(file) += ".json"), "blocks_written"), 1u);
    EXPECT_FALSE(fs::exists(fs::path(file) += ".partial"));
}

INSTANTIATE_TEST_SUITE_P(Files, RecorderNameInUseTest, ::testing::Values("", ".partial", ".json"),
                         [](const auto &info) {
                             // A test name may be neither empty nor contain a dot, so "" becomes
                             // "Data" and the other suffixes lose their first character.
                             const std::string suffix = info.param;
                             return suffix.empty() ? std::string("Data") : suffix.substr(1);
                         });

struct TBadNameCase {
    const char *Name;
    std::function<fs::path(const fs::path &Scratch)> Make;  // the name, after making what it needs
    const char *Said;
};

void PrintTo(const TBadNameCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class RecorderBadNameTest : public ::testing::TestWithParam<TBadNameCase> {};

// Names that could only fail at the end of the run fail before it begins,
// saying why and naming the folder.
TEST_P(RecorderBadNameTest, IsRefusedBeforeAnythingIsWritten)
{
    TScratchDirectory scratch("zav-recorder-");
    const fs::path file = GetParam().Make(scratch.Path());
    // Permission to overwrite must not help: what is wrong with these names is not an old
    // recording in the way.
    for (const bool overwrite : {false, true}) {
        try {
            CheckRecordFile(file, overwrite);
            ADD_FAILURE() << "accepted " << file;
        } catch (const ERecordFileError &error) {
            const std::string text = error.what();
            EXPECT_NE(text.find(GetParam().Said), std::string::npos) << text;
            // "Success" is the text of an error code of zero on Linux; finding it would mean that
            // the message was built from a code that was not set.
            EXPECT_EQ(text.find("Success"), std::string::npos) << text;
        }
    }
    TRecorderOptions options = Fast();
    options.Overwrite = true;
    EXPECT_THROW(TRecorder(file, {}, options), ERecordFileError);
    // The overload with an error code is needed because the overlong name makes the lookup itself
    // fail, and the other overload would throw.
    std::error_code error;
    EXPECT_FALSE(fs::exists(fs::path(file) += ".partial", error));
}

INSTANTIATE_TEST_SUITE_P(
    Names, RecorderBadNameTest,
    ::testing::Values(
        TBadNameCase{"Folder", [](const fs::path &s) { fs::create_directory(s / "run.csv"); return s / "run.csv"; },
                     "run.csv: it is a folder"},
        TBadNameCase{"MissingFolder", [](const fs::path &s) { return s / "gone" / "run.csv"; }, "gone does not exist"},
        TBadNameCase{"FileAsFolder", [](const fs::path &s) { std::ofstream(s / "plain"); return s / "plain" / "run.csv"; },
                     "plain is not a folder"},
        // 255 characters fit a name, not the .json.tmp made beside it.
        TBadNameCase{"TooLongForItsJson", [](const fs::path &s) { return s / (std::string(251, 'r') + ".csv"); },
                     "at most for a recording"}),
    [](const auto &info) { return std::string(info.param.Name); });

// A folder whose name no code page holds: the recording is made there, and
// messages name it in UTF-8.
TEST(Recorder, NamesOutsideTheCodePageWork)
{
    TScratchDirectory scratch("zav-recorder-");
    const std::u8string folderName = u8"Messung \u00dc \u6e2c\u5b9a";
    const fs::path folder = scratch.Path() / folderName;
    fs::create_directory(folder);
    const fs::path file = folder / u8"l\u00e4uft.npy";
    {
        TRecorder recorder(file, {}, Fast());
        Offer(recorder, 0, Ramp(0));
        EXPECT_EQ(recorder.Finish("operator"), std::nullopt);
    }
    EXPECT_EQ(ReadRows(file).size(), 1u);
    EXPECT_EQ(JsonCount(ReadText(fs::path(file) += ".json"), "blocks_written"), 1u);
    try {
        TRecorder again(file, {}, Fast());
        ADD_FAILURE() << "a name in use was recorded over";
    } catch (const ERecordFileExists &error) {
        const std::u8string expected = u8"l\u00e4uft.npy already exists in the folder ";
        // The char8_t text is copied byte by byte, since it does not convert to std::string by
        // itself.
        EXPECT_NE(std::string(error.what()).find(std::string(expected.begin(), expected.end())), std::string::npos)
            << error.what();
        // These six bytes are the UTF-8 form of the folder name's last two characters, so the
        // message must hold them unconverted.
        EXPECT_NE(std::string(error.what()).find("\xe6\xb8\xac\xe5\xae\x9a"), std::string::npos) << error.what();
    }
}

#if !defined(_WIN32)
// The .partial is created afresh or not at all: a link in its place,
// however it came there, is never followed.
TEST(Recorder, PartialIsNeverOpenedThroughALink)
{
    TScratchDirectory scratch("zav-recorder-");
    const fs::path file = scratch.Path() / "run.csv";
    std::ofstream(scratch.Path() / "elsewhere") << "precious";
    fs::create_symlink(scratch.Path() / "elsewhere", fs::path(file) += ".partial");
    // Asks the sink directly. The recorder's own test for names in use would refuse earlier and
    // hide whether creating the file follows the link.
    EXPECT_THROW(OpenFileSink(fs::path(file) += ".partial", TSinkMode::CreateNew), ERecordFileError);
    EXPECT_THROW(TRecorder(file, {}, Fast()), ERecordFileExists);
    TRecorderOptions options = Fast();
    options.Overwrite = true;
    // Overwriting has to remove the link and not write to what it points at. No block is offered,
    // so this also shows that an empty recording ends as a readable file with no rows.
    TRecorder(file, {}, options).Finish("operator");
    EXPECT_EQ(ReadText(scratch.Path() / "elsewhere"), "precious");
    EXPECT_EQ(ReadRows(file).size(), 0u);
}

// The .json is written whole under a temporary of its own: a link planted
// where its temporary once was leads nothing out of the folder.
TEST(Recorder, JsonIsNeverWrittenThroughALink)
{
    TScratchDirectory scratch("zav-recorder-");
    fs::create_directory(scratch.Path() / "shared");
    const fs::path file = scratch.Path() / "shared" / "run.npy";
    std::ofstream(scratch.Path() / "elsewhere") << "precious";
    fs::create_symlink(scratch.Path() / "elsewhere", fs::path(file) += ".json.tmp");
    // Starts without Overwrite: a leftover .json.tmp does not count as a name in use, unlike the
    // .json itself.
    TRecorder recorder(file, {}, Fast());
    Offer(recorder, 0, Ramp(0));
    EXPECT_EQ(recorder.Finish("operator"), std::nullopt);
    EXPECT_EQ(ReadText(scratch.Path() / "elsewhere"), "precious");
    EXPECT_FALSE(fs::is_symlink(fs::path(file) += ".json"));
    EXPECT_EQ(JsonField(ReadText(fs::path(file) += ".json"), "ended_by"), "\"operator\"");
}

// A real full medium: a file-size limit makes the system refuse the write
// past it with EFBIG, as a full disk refuses with ENOSPC.
TEST(Recorder, RealFileSizeLimitEndsTheRecordingWithTheSystemsReason)
{
    TScratchDirectory scratch("zav-recorder-");
    const fs::path file = scratch.Path() / "run.csv";
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // By default the signal sent on passing the limit ends the process; ignored, it lets the write
    // return an error that the recorder can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    // The soft limit alone is lowered, so it can be raised again afterwards. 200 rows of 128
    // values take 128000 bytes even at five characters each, well past these 65536.
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::optional<std::string> failure;
    TRecordCounts counts;
    {
        TRecorder recorder(file, {}, Fast());
        const auto values = Ramp(0.125);
        // In batches that each reach the file before the next comes.
        for (std::uint64_t i = 0; i < 200; ++i) {
            Offer(recorder, i, values);
            // Ten rows and then 15 ms against a flush interval of 5, so some rows are written
            // before the limit is met.
            if (i % 10 == 9) std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        failure = recorder.Finish("operator");
        counts = recorder.Counts();
    }
    // Put back before the assertions, since a failing ASSERT_TRUE leaves the test at once and the
    // limit would then apply to the tests after it.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_TRUE(failure);
    EXPECT_NE(failure->find("File too large"), std::string::npos) << *failure;
    EXPECT_LE(fs::file_size(file), 64u * 1024);
    // A row cut by the limit must be neither in the file nor in the count.
    EXPECT_EQ(ReadRows(file).size(), counts.Written);
    EXPECT_GT(counts.Written, 0u);
    EXPECT_EQ(counts.Written + counts.Dropped, 200u);
}

TEST(Recorder, RemovedFileEndsTheRecording)
{
    TScratchDirectory scratch("zav-recorder-");
    const fs::path file = scratch.Path() / "run.csv";
    TRecorder recorder(file, {}, Fast());
    // No block is offered in this test, so the recorder has to notice the loss by itself while
    // idle; otherwise the loop below would not end.
    fs::remove(fs::path(file) += ".partial");
    while (!recorder.Failure()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string said = "The file " + Utf8(file) + ".partial was removed";
    EXPECT_EQ(recorder.Finish("operator"), said);
    EXPECT_EQ(JsonField(ReadText(fs::path(file) += ".json"), "ended_by"), "\"" + said + "\"");
}
#endif

// Through the delivery routine: each block as delivered, with its index in
// the run; the routine sees the recorder only while it is set.
TEST(RecordingDelivery, DeliveredBlocksReachTheRecorderWithTheirIndexInTheRun)
{
    TScratchDirectory scratch("zav-recorder-");
    const fs::path file = scratch.Path() / "run.csv";
    TCountingSink sink;
    ResetChannels();
    OpenDelivery(sink);
    ResetStreamHealth();
    const auto deliver = [](const TestBlocks::TBytes &Bytes) {
        // An empty block goes in as a null pointer with size 0.
        DataCallback(Bytes.empty() ? nullptr : Bytes.data(), static_cast<uint32_t>(Bytes.size()));
    };
    deliver(TestBlocks::RampBlock(128, 0));  // before the recording: index 0
    {
        TRecorder recorder(file, {}, Fast());
        SetBlockTap(TTapSlot::Record, &recorder);
        // 130 values are more than the table's 128 channels. The row ends with channel 127, which
        // holds 100 + 127 = 227.
        deliver(TestBlocks::RampBlock(130, 100, 3));
        deliver(TestBlocks::RampBlock(2, 200));
        deliver({});
        // The delivery routine holds a plain pointer to the recorder, so it is taken away before
        // the recorder is finished and destroyed. The block of 300 that follows must not become a
        // fourth row.
        SetBlockTap(TTapSlot::Record, nullptr);
        deliver(TestBlocks::RampBlock(128, 300));
        recorder.Finish("operator");
    }
    CloseDelivery();
    const auto rows = ReadRows(file);
    ASSERT_EQ(rows.size(), 3u);
    // The indices are 1, 2 and 3 because the block delivered before the recording took index 0,
    // and the empty block takes an index like the others.
    for (std::size_t r = 0; r < 3; ++r) EXPECT_EQ(std::bit_cast<double>(rows[r][0]), 1.0 + r);
    EXPECT_EQ(std::bit_cast<double>(rows[0][2 + 127]), 227.0);
    EXPECT_EQ(std::bit_cast<double>(rows[1][2 + 1]), 201.0);
    EXPECT_EQ(rows[1][2 + 2], Missing);
    EXPECT_EQ(rows[2][2], Missing);
}

} // namespace
