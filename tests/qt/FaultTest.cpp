// Faults from outside: odd "Config.txt" files, every kind of failing status,
// odd blocks and values from the library, and a library that delivers after
// its stop. Each has one answer the program defines, and nothing is lost.
#include "tests/support/BlockBytes.h"
#include "qt/CaptionLabel.h"
#include "state/ChannelTable.h"
#include "acquisition/Delivery.h"
#include "qt/ErrorBox.h"
#include "state/FloatClass.h"
#include "tests/support/FormTest.h"
#include "tests/support/GuiTestSupport.h"
#include "qt/MainUnit.h"
#include "tests/support/ParamNames.h"
#include "tests/support/RecordingZav.h"
#include "display/ResultGrid.h"
#include "tests/support/WatchedQtCanvas.h"

#include <QCheckBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cfenv>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Names as RecordingZav logs them, cut to two letters so that an expected order of calls fits in
// one line. With a file to pass, a start is BD, CC, BD, SA; without one, CC alone drops out.
constexpr const char *BD = "Zav_ConfigureBreakDetect";
constexpr const char *CC = "Zav_ConfigureChannels";
constexpr const char *SA = "Zav_StartAcquisition";

using TestBlocks::AllChannels;
using TestBlocks::BlockOfBits;

// Whatever a file gives when read to its end, by other means than the
// program's reader.
std::string ContentOf(const fs::path &Path)
{
    std::ifstream in(Path, std::ios::binary);
    // Reads on to the end of the file and never asks for its size, so it gives the true content
    // even where the reported size is wrong.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FaultTest : public FormTest {
protected:
    FaultTest() : FormTest({.ScratchPrefix = "zav-fault-"}) {}
    void SetUp() override
    {
        // Reset comes first so that calls and answers left by an earlier test cannot reach this
        // one. The filter goes on last because it needs the form that FormTest::SetUp provides.
        RecordingZav::Reset();
        FormTest::SetUp();
        form->installEventFilter(&refreshes);
    }

    // Delivers on a thread of its own, as the library does.
    static void DeliverFromLibraryThread(const std::vector<unsigned char> &Block)
    {
        // The join keeps Block, captured by reference, alive for the whole callback. It also means
        // the table is already updated when this returns, though a refresh of the form may still
        // be waiting in the event queue.
        std::thread([&] { DataCallback(Block.data(), static_cast<uint32_t>(Block.size())); }).join();
    }

    // Counts from SetUp on, so a test compares it with an earlier reading of its own, not with
    // zero.
    TRefreshCounter refreshes;
};

// ---- "Config.txt"

struct TConfigCase {
    const char *Name;
    // Makes "Config.txt"; returns the bytes the library should get, nullopt
    // when it should not be called, or a reason to skip.
    std::function<std::optional<std::string>(std::string &Skip)> Make;
};

// Make's result separates three outcomes: nullopt means that CC is not called, an empty string
// that it is called with a null text and size 0, and anything else that exactly those bytes are
// passed.
const TConfigCase ConfigCases[] = {
    {"a link to nothing counts as absent",
     [](std::string &) -> std::optional<std::string> {
         // Creating a link does not check its target, so the name exists in the folder while
         // opening it fails.
         fs::create_symlink("no-such-file", ConfigFileName);
         return std::nullopt;
     }},
    {"a named pipe with no writer reads as empty, without waiting",
     [](std::string &) -> std::optional<std::string> {
         // A plain blocking open of a pipe for reading waits until someone opens it for writing.
         // Nobody does here, so a reader that waited would hang the test.
         if (::mkfifo(ConfigFileName, 0644) != 0) throw std::runtime_error("mkfifo failed");
         return std::string();
     }},
    {"64 MiB with every byte value is passed whole",
     [](std::string &) -> std::optional<std::string> {
         std::string text(64u << 20, '\0');
         // As 7 is odd, each run of 256 bytes holds every value once, and i / 256 shifts each run
         // by one: byte 0 is 0, byte 1 is 7, byte 256 is 1. A dropped or doubled run therefore
         // shows. The very first byte is zero, so text handled as a C string would be cut to
         // nothing.
         for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
         // The temporary stream is closed at the end of this statement, so the whole text is in
         // the file before Run is clicked.
         std::ofstream(ConfigFileName, std::ios::binary) << text;
         return text;
     }},
    {"a file holding less than its size says (shrunk after sizing) passes only what was read",
     [](std::string &Skip) -> std::optional<std::string> {
         // Kernel attribute files report a size of a whole page and hold a
         // few bytes: a read from them always comes up short.
         const fs::path source = "/sys/devices/system/cpu/online";
         std::error_code error;
         // With an error code, file_size does not throw; it returns the largest value on failure,
         // so a system without this file ends in a skip.
         if (fs::file_size(source, error) != 4096 || error) {
             Skip = source.string() + " is not there with its page size";
             return std::nullopt;
         }
         fs::create_symlink(source, ConfigFileName);
         return ContentOf(source);
     }},
    {"a file holding more than its size says (grown after sizing) passes the sized part",
     [](std::string &Skip) -> std::optional<std::string> {
         // Process information files report size 0 whatever they hold.
         const fs::path source = "/proc/version";
         std::error_code error;
         // Content is required as well: a source that was really empty would pass without showing
         // that the reported size sets the limit.
         if (fs::file_size(source, error) != 0 || error || ContentOf(source).empty()) {
             Skip = source.string() + " is not there with size 0";
             return std::nullopt;
         }
         fs::create_symlink(source, ConfigFileName);
         // Size 0 means that nothing is read, yet the file is there: the library is still called,
         // with an empty text, unlike the nullopt of an absent file.
         return std::string();
     }},
};

// googletest finds this by argument lookup; without it a failing case would be printed as the raw
// bytes of the struct.
void PrintTo(const TConfigCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class FaultConfigFile : public FaultTest, public ::testing::WithParamInterface<TConfigCase> {};

TEST_P(FaultConfigFile, GivesItsOneAnswer)
{
    const TConfigCase &c = GetParam();
    std::string skip;
    // Make runs here and not while the cases are listed, because it writes under a relative name
    // and needs the test's own folder. Its skip reason is looked at before the result, since a
    // skipping case also returns nullopt.
    const std::optional<std::string> expected = c.Make(skip);
    if (!skip.empty())
        GTEST_SKIP() << skip;

    form->TestCheck->click();

    std::vector<std::string> functions;
    for (const auto &call : RecordingZav::Calls()) functions.push_back(call.Function);
    if (expected) {
        // This must be an ASSERT: the next line takes the call at index 1, which is CC only if the
        // order matched.
        ASSERT_EQ(functions, (std::vector<std::string>{BD, CC, BD, SA}));
        const auto &configure = RecordingZav::Calls()[1];
        EXPECT_EQ(configure.Size, expected->size());
        EXPECT_EQ(configure.TextIsNull, expected->empty());
        // Compared inside EXPECT_TRUE so that a mismatch does not print both texts, which are 64
        // MiB in one of the cases.
        EXPECT_TRUE(configure.Text == *expected) << "the text passed differs from the file's content";
        if (!expected->empty()) {
            EXPECT_TRUE(configure.TextTerminated);
        }
    } else {
        EXPECT_EQ(functions, (std::vector<std::string>{BD, BD, SA}));
    }
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_TRUE(form->ErrLabel->Caption().isEmpty());
    EXPECT_EQ(form->BreakDetectEdit->text(), ".018");
}

INSTANTIATE_TEST_SUITE_P(OddFiles, FaultConfigFile, ::testing::ValuesIn(ConfigCases),
                         [](const ::testing::TestParamInfo<TConfigCase> &Info) { return CaseName(Info.param.Name); });

// ---- Statuses

TEST_F(FaultTest, EveryKindOfNonZeroStatusIsListedOnceAsTheProgramWritesIt)
{
    struct TCase {
        TZavStatus Status;
        const char *Hex, *Decimal;
    };
    // The last two have the top bit set and would come out negative if written as a signed number,
    // 0x80000000 as -2147483648.
    const TCase cases[] = {
        {1, "00000001", "1"},
        {0x7FFFFFFF, "7FFFFFFF", "2147483647"},
        {0x80000000, "80000000", "2147483648"},
        {0xFFFFFFFF, "FFFFFFFF", "4294967295"},
    };
    // With no file the channel configuration would not be called, and neither its error nor the
    // fourth call would appear.
    std::ofstream(ConfigFileName) << "rate 50\n";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Hex);
        RecordingZav::Reset();
        // The break-detect result is not used, so it is never listed.
        RecordingZav::Answers() = {c.Status, c.Status, c.Status, c.Status, {}, {}};

        form->TestCheck->click();
        // All four calls fail, but only CC and SA leave an entry, in that order: the first in
        // hexadecimal, the second in decimal.
        EXPECT_EQ(Errors, (std::vector<std::string>{c.Hex, c.Decimal}));
        EXPECT_EQ(form->ErrLabel->Caption().toStdString(),
                  std::string("Error ") + c.Hex + "\r\nError " + c.Decimal + "\r\n");
        EXPECT_TRUE(form->TestCheck->isChecked());
        EXPECT_FALSE(form->BreakDetectEdit->isEnabled());
        EXPECT_EQ(RecordingZav::Calls().size(), 4u) << "a failing call does not end the start";

        // The second click stops the run. The start's two errors are gone and only the stop's own
        // is listed, and Run clears although the stop failed, which leaves the form ready for the
        // next status.
        form->TestCheck->click();
        EXPECT_EQ(Errors, (std::vector<std::string>{c.Decimal}));
        EXPECT_EQ(form->ErrLabel->Caption().toStdString(), std::string("Error ") + c.Decimal + "\r\n");
        EXPECT_FALSE(form->TestCheck->isChecked());
        EXPECT_TRUE(form->BreakDetectEdit->isEnabled());
    }
    EXPECT_TRUE(boxes.empty());
}

// ---- Blocks and values

TEST_F(FaultTest, NaNOfEveryKindAndBothInfinitiesReachTheGridAsTheyShould)
{
    struct TKind {
        const char *Name;
        // Held as an integer because moving a signalling NaN about as a double can turn it into a
        // quiet one on some processors.
        std::uint64_t Bits;
    };
    // All have the exponent bits set and a fraction that is not zero. The top fraction bit tells
    // the kinds apart: 0x7FF8... is quiet, 0xFFF4... signalling.
    const TKind nans[] = {
        {"+quiet", 0x7FF8000000000000ull},
        {"-quiet (the missing marker)", 0xFFF8000000000000ull},
        {"+quiet with payload", 0x7FF8000000000001ull},
        {"+quiet, all payload bits", 0x7FFFFFFFFFFFFFFFull},
        {"-quiet, all payload bits", 0xFFFFFFFFFFFFFFFFull},
        {"+signalling, lowest payload", 0x7FF0000000000001ull},
        {"-signalling, lowest payload", 0xFFF0000000000001ull},
        {"+signalling, all payload bits", 0x7FF7FFFFFFFFFFFFull},
        {"-signalling, top payload bit", 0xFFF4000000000000ull},
    };
    constexpr std::size_t nanCount = std::size(nans);
    // The nine NaNs take channels 0 to 8, so the infinities go to channels 9 and 10.
    const int plusInf = static_cast<int>(nanCount), minusInf = plusInf + 1;
    const auto inf = std::numeric_limits<double>::infinity();
    const auto paint = [] {
        TRecordingCanvas canvas;
        ResultPaintPaint(canvas, 560, 544, TestGridStyle);
        return canvas;
    };
    // Column 1 latest, 2 and 3 the averages; nullopt for a blank cell.
    const auto cell = [](const TRecordingCanvas &Canvas, int Channel, int Column) -> std::optional<std::string> {
        // A painting gives four operations to a channel, in column order, so the latest value of
        // channel 9 is operation 9 * 4 + 1 = 37. at() throws if the painting was shorter.
        const TDrawOp &op = Canvas.Ops.at(static_cast<std::size_t>(Channel * 4 + Column));
        if (op.Kind == TDrawOp::Fill) return std::nullopt;
        return op.Content;
    };
    using Cells = std::vector<std::optional<std::string>>;
    const auto row = [&](const TRecordingCanvas &Canvas, int Channel) {
        return Cells{cell(Canvas, Channel, 1), cell(Canvas, Channel, 2), cell(Canvas, Channel, 3)};
    };

    form->TestCheck->click();
    // An ordinary block first, so that the averages hold 10.0 and it can be seen whether a NaN
    // disturbs them.
    DeliverFromLibraryThread(BlockOfBits(AllChannels(10.0)));

    std::vector<std::uint64_t> special = AllChannels(10.0);
    for (std::size_t i = 0; i < nanCount; ++i) special[i] = nans[i].Bits;
    special[plusInf] = std::bit_cast<std::uint64_t>(inf);
    special[minusInf] = std::bit_cast<std::uint64_t>(-inf);
    // Starts as true so that the check below fails unless the thread has really stored its
    // finding.
    bool invalidRaised = true;
    std::thread([&] {
        // Floating-point flags belong to a thread, so they must be cleared and read on the one
        // that runs the callback; the test's own thread would show nothing.
        std::feclearexcept(FE_ALL_EXCEPT);
        const auto block = BlockOfBits(special);
        DataCallback(block.data(), static_cast<uint32_t>(block.size()));
        invalidRaised = std::fetestexcept(FE_INVALID) != 0;
    }).join();
    EXPECT_FALSE(invalidRaised) << "signalling NaNs and infinities raised the invalid-operation exception";
    {
        const auto canvas = paint();
        for (std::size_t i = 0; i < nanCount; ++i)
            EXPECT_EQ(row(canvas, static_cast<int>(i)), (Cells{std::nullopt, "10.0", "10.0"})) << nans[i].Name;
        EXPECT_EQ(row(canvas, plusInf), (Cells{"INF", "INF", "INF"}));
        EXPECT_EQ(row(canvas, minusInf), (Cells{"-INF", "-INF", "-INF"}));
    }

    // Opposite infinities leave the averages missing; the next real value
    // seeds them afresh, while the NaN channels' averages just move on.
    std::swap(special[plusInf], special[minusInf]);
    DeliverFromLibraryThread(BlockOfBits(special));
    {
        const auto canvas = paint();
        EXPECT_EQ(row(canvas, plusInf), (Cells{"-INF", std::nullopt, std::nullopt}));
        EXPECT_EQ(row(canvas, minusInf), (Cells{"INF", std::nullopt, std::nullopt}));
    }
    DeliverFromLibraryThread(BlockOfBits(AllChannels(7.0)));
    {
        const auto canvas = paint();
        // The averages move by 1/16 and 1/256 of the distance from 10 to 7: 10 - 3/16 = 9.8125 and
        // 10 - 3/256 = 9.98828125. The two NaN blocks in between left no trace in them.
        EXPECT_EQ(row(canvas, 0), (Cells{"7.0", "9.8", "10.0"}));  // 9.8125 and 9.98828125
        EXPECT_EQ(row(canvas, plusInf), (Cells{"7.0", "7.0", "7.0"}));
        EXPECT_EQ(row(canvas, minusInf), (Cells{"7.0", "7.0", "7.0"}));
    }
    EXPECT_TRUE(form->ErrLabel->Caption().isEmpty());
}

TEST_F(FaultTest, ZeroByteBlockAtARealAddressIsNeverRead)
{
    form->TestCheck->click();
    DeliverFromLibraryThread(BlockOfBits(AllChannels(3.0)));
    // Waits for the real block's refresh to arrive; otherwise it could come later and be counted
    // against the empty block.
    ASSERT_TRUE(ProcessEventsUntil([&] { return refreshes.Refreshes > 0; }));
    const std::uint64_t before = refreshes.Refreshes;

    // A zero-size allocation: a real address that must not be read at all.
    const auto nothing = std::make_unique<unsigned char[]>(0);
    std::thread([&] { DataCallback(nothing.get(), 0); }).join();
    // The condition is never true, so this handles events for the full 100 ms and gives an
    // unwanted refresh time to show up.
    ProcessEventsUntil([] { return false; }, 100);
    EXPECT_EQ(refreshes.Refreshes, before) << "an empty block asked for a refresh";
    // Channels is shared with the delivering thread and is read under DataMutex.
    std::lock_guard lock(DataMutex);
    EXPECT_EQ(Channels[0].Latest, 3.0);
    EXPECT_EQ(Channels[127].Avg256, 3.0);
}

// ---- A library that does not stop when told

TEST_F(FaultTest, DeliveriesAfterTheStopReturnedAreShownLikeAnyOther)
{
    // Deliveries are not filtered by run state: the program relies on the
    // library to stop. One that goes on anyway is shown, and nothing breaks.
    struct TStubbornLibrary {
        std::atomic<bool> Stop{false};
        std::atomic<int> Delivered{0};
        std::thread Thread;
        // Runs on a failed ASSERT too. Stop must be set before the join or the loop would never
        // end, and destroying a thread that is still joinable would terminate the program. The
        // joinable check covers a start that never came.
        ~TStubbornLibrary()
        {
            Stop = true;
            if (Thread.joinable()) Thread.join();
        }
    } library;
    std::atomic<int> &delivered = library.Delivered;
    // Starts the stream from inside the library's start call and returns at once, so blocks may
    // arrive before the click that caused it has finished.
    RecordingZav::Answers().OnStart = [&](TZavDataCallback Callback) {
        library.Thread = std::thread([&library, Callback] {
            const auto block = BlockOfBits(AllChannels(42.0));
            while (!library.Stop) {
                Callback(block.data(), static_cast<uint32_t>(block.size()));
                ++library.Delivered;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    };
    form->TestCheck->click();
    form->TestCheck->click();
    ASSERT_FALSE(form->TestCheck->isChecked());
    // Read after the stop has returned, so the wait for more than 20 further blocks proves that
    // the stream outlived it.
    const int atStop = delivered;
    ASSERT_TRUE(ProcessEventsUntil([&] { return delivered > atStop + 20; }));
    ASSERT_TRUE(ProcessEventsUntil([&] {
        std::lock_guard lock(DataMutex);
        return Channels[0].Latest == 42.0;
    }));
    EXPECT_TRUE(form->BreakDetectEdit->isEnabled());
    EXPECT_TRUE(form->ErrLabel->Caption().isEmpty());
    EXPECT_TRUE(boxes.empty());

    // Ticking Run again resets the table under the running stream, and the
    // stream fills it again.
    RecordingZav::Answers().OnStart = nullptr;
    // OnStart had to be cleared before this click: a second thread assigned over the running one
    // would terminate the program.
    form->TestCheck->click();
    // The last channel's slowest average is awaited; a steady stream of 42.0 seeds it with that
    // value and keeps it there exactly, so comparing with == is sound.
    ASSERT_TRUE(ProcessEventsUntil([&] {
        std::lock_guard lock(DataMutex);
        return Channels[127].Avg256 == 42.0;
    }));
}

} // namespace
