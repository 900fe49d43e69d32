// The "&Run" handler over a view that records what the window is told, with
// the recording library double: the same on every platform.
#include "tests/support/CallChecks.h"
#include "state/ChannelTable.h"
#include "state/FloatClass.h"
#include "tests/support/ParamNames.h"
#include "tests/support/RecordingZav.h"
#include "acquisition/RunControl.h"
#include "tests/support/ScopedDecimalSeparator.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/UnopenableFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using RecordingZav::BD;
using RecordingZav::CC;
using RecordingZav::SA;

// Answers the handler from its own fields and writes what the handler tells it into Events as
// text, so one vector comparison checks both the content and the order. The two questions,
// RunTicked and ThresholdText, leave no entry.
class TRecordingView : public TRunControlView {
public:
    bool Ticked = true;
    std::string Threshold = ".018";
    std::vector<std::string> Events;

    bool RunTicked() override { return Ticked; }
    std::string ThresholdText() override { return Threshold; }
    void SetThresholdText(const std::string &Text) override
    {
        // Stored as well as logged, so a later ThresholdText() gives the replaced text, as a real
        // edit box would.
        Threshold = Text;
        Events.push_back("threshold '" + Text + "'");
    }
    void LockThresholdEdit() override { Events.push_back("lock"); }
    void UnlockThresholdEdit() override { Events.push_back("unlock"); }
    void SetErrorCaption(const std::string &Caption) override { Events.push_back("caption '" + Caption + "'"); }
    // The refresh the caller runs after the click.
    void RefreshNow()
    {
        // What the refresh would show: the table and the error list.
        std::string errors;
        for (const auto &e : Errors) errors += " " + e;
        // Channel 0 stands for the whole table here. With the error list {"0000002A", "7"} and a
        // NaN in channel 0, the entry reads "refresh blank 0000002A 7".
        Events.push_back(std::string("refresh") + (IsNaN(Channels[0].Latest) ? " blank" : " values") + errors);
    }
    // What a recording would begin with, and how many library calls came
    // before it.
    void RunStarting(const TRunStart &Start)
    {
        Started = Start;
        // Taken as a number at this moment, because the list of calls goes on growing after the
        // recording has begun.
        CallsBeforeStarting = RecordingZav::Calls().size();
    }
    // Stays empty when no recording was begun, which is what the case that throws expects.
    std::optional<TRunStart> Started;
    std::size_t CallsBeforeStarting = 0;
};

// The click as the window runs it: a recording begins just before the
// start, and the refresh follows a click that did not fail.
void Click(TRecordingView &View)
{
    // An exception leaves Click here, so RefreshNow does not run and Events ends without a refresh
    // entry.
    TestCheckClick(View, [&View](const TRunStart &Start) { View.RunStarting(Start); });
    View.RefreshNow();
}

enum class TConfig { None, Empty, Directory, Ordinary, Unopenable };

// Passed on byte for byte, a zero byte and a byte above 127 included.
constexpr char OrdinaryConfigBytes[] = "# bench\r\nrate 50\0\xff";
// The length is given because construction from a bare pointer would stop at the zero byte, after
// 16 of the 18 bytes. The minus 1 drops the literal's own terminator.
const std::string OrdinaryConfig(OrdinaryConfigBytes, sizeof OrdinaryConfigBytes - 1);

// One click on a ticked box: what the window, the directory and the library hold beforehand, then
// the calls, view events and error list expected afterwards. The two defaulted fields come last so
// that most rows can leave them out.
struct TStartCase {
    const char *Name;
    const char *Threshold;
    TConfig Config;
    // A status of 0 adds nothing to the error list. Others are listed in this order, the first as
    // eight hexadecimal digits and the second in decimal: 42 and 7 give "0000002A" and "7".
    TZavStatus ChannelsStatus, StartStatus;
    std::vector<RecordingZav::TExpectedCall> Calls;
    std::vector<std::string> Events;
    std::vector<std::string> ErrorsAfter;
    bool Throws = false;
    char Separator = '.';  // the user's decimal separator
};

// GoogleTest finds this by argument-dependent lookup and prints the name in its messages instead
// of the struct's raw bytes.
void PrintTo(const TStartCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

const TStartCase StartCases[] = {
    {"typed threshold, no Config.txt", " 2.5E1 ", TConfig::None, 0, 0,
     {{BD, 25.0}, {BD, 0.018}, {SA, 20.0}},
     {"lock", "caption ''", "refresh blank"}, {}},
    {"text that is no number is cleared", "0,5", TConfig::None, 0, 0,
     {{BD, 0.018}, {SA, 20.0}},
     {"lock", "threshold ''", "caption ''", "refresh blank"}, {}},
    {"empty Config.txt passes no text", ".018", TConfig::Empty, 0, 0,
     {{BD, 0.018}, {CC, 0}, {BD, 0.018}, {SA, 20.0}},
     {"lock", "caption ''", "refresh blank"}, {}},
    {"a directory named Config.txt is no file", ".018", TConfig::Directory, 0, 0,
     {{BD, 0.018}, {BD, 0.018}, {SA, 20.0}},
     {"lock", "caption ''", "refresh blank"}, {}},
    {"statuses 42 and 7, hexadecimal then decimal", "1", TConfig::Ordinary, 42, 7,
     {{BD, 1.0}, {CC, 0}, {BD, 0.018}, {SA, 20.0}},
     {"lock", "caption ''", "refresh blank 0000002A 7"}, {"0000002A", "7"}},
    {"Config.txt that cannot be opened ends the click", "2", TConfig::Unopenable, 0, 0,
     {{BD, 2.0}},
     {"lock"}, {}, true},
    {"comma separator rejects the default text", ".018", TConfig::None, 0, 0,
     {{BD, 0.018}, {SA, 20.0}},
     {"lock", "threshold ''", "caption ''", "refresh blank"}, {}, false, ','},
    {"comma separator", " -0,5E1 ", TConfig::None, 0, 0,
     {{BD, -5.0}, {BD, 0.018}, {SA, 20.0}},
     {"lock", "caption ''", "refresh blank"}, {}, false, ','},
    {"beyond the double range is no number", "1e400", TConfig::None, 0, 0,
     {{BD, 0.018}, {SA, 20.0}},
     {"lock", "threshold ''", "caption ''", "refresh blank"}, {}},
    {"lone separator reads as 0", ".", TConfig::None, 0, 0,
     {{BD, 0.0}, {BD, 0.018}, {SA, 20.0}},
     {"lock", "caption ''", "refresh blank"}, {}},
    {"all-ones statuses", "1", TConfig::Ordinary, 0xFFFFFFFF, 0xFFFFFFFF,
     {{BD, 1.0}, {CC, 0}, {BD, 0.018}, {SA, 20.0}},
     {"lock", "caption ''", "refresh blank FFFFFFFF 4294967295"}, {"FFFFFFFF", "4294967295"}},
};

class RunControlTest : public ::testing::TestWithParam<TStartCase> {
protected:
    void SetUp() override
    {
        scratch.emplace("zav-runcontrol-");
        RecordingZav::Reset();
        // A leftover error and finite channel values are planted so that the tests can see the
        // click remove both; with an empty list and blank channels a missing reset would go
        // unnoticed.
        Errors = {"9"};
        std::lock_guard lock(DataMutex);
        for (auto &channel : Channels) channel = {1.0, 1.0, 1.0};
    }
    void TearDown() override
    {
        // Errors is a global that outlives the fixture, so entries left here would be seen by the
        // next test.
        Errors.clear();
        separator.reset();
        scratch.reset();
    }

    std::optional<TScratchDirectory> scratch;
    std::optional<TScopedDecimalSeparator> separator;
    TRecordingView view;
};

TEST_P(RunControlTest, TickingConfiguresStartsAndListsStatuses)
{
    const TStartCase &c = GetParam();
    separator.emplace(c.Separator);
    // Whether the system has the locale is asked of the system.
    if (!separator->Changed() && c.Separator == ',') GTEST_SKIP() << "no locale with a decimal comma is installed";
    // Only the comma may be unavailable. A '.' that cannot be set fails the test instead of
    // skipping it.
    ASSERT_TRUE(separator->Changed());
    // Declared outside the switch so that it lives until the test ends; as a local of its case it
    // would be destroyed before the click.
    std::optional<TUnopenableFile> unopenable;
    switch (c.Config) {
    case TConfig::None: break;
    case TConfig::Empty: std::ofstream(ConfigFileName).flush(); break;
    case TConfig::Directory: fs::create_directory(ConfigFileName); break;
    // Binary mode, because text mode on Windows would write the \n as \r\n and the bytes would no
    // longer equal OrdinaryConfig.
    case TConfig::Ordinary: std::ofstream(ConfigFileName, std::ios::binary) << OrdinaryConfig; break;
    case TConfig::Unopenable:
        unopenable.emplace(ConfigFileName);
        ASSERT_TRUE(unopenable->Ready);
        break;
    }
    RecordingZav::Answers().ConfigureChannels = c.ChannelsStatus;
    RecordingZav::Answers().Start = c.StartStatus;
    view.Threshold = c.Threshold;

    if (c.Throws) {
        try {
            Click(view);
            FAIL() << "no failure";
        } catch (const EFOpenError &e) {
            EXPECT_STREQ(e.what(), "Cannot open file Config.txt");
        }
        EXPECT_EQ(Channels[0].Latest, 1.0) << "the click ended before the reset";
    } else {
        Click(view);
        EXPECT_TRUE(IsNaN(Channels[0].Latest));
    }

    const auto &calls = RecordingZav::Calls();
    RecordingZav::ExpectCalls(c.Calls, c.Config == TConfig::Ordinary ? OrdinaryConfig : std::string());
    // A fatal failure inside a helper returns only from the helper. Without this stop the code
    // below could index an empty list of calls.
    if (HasFatalFailure()) return;
    EXPECT_EQ(view.Events, c.Events);
    EXPECT_EQ(Errors, c.ErrorsAfter);

    // A recording begins just before the start, with what was sent.
    ASSERT_EQ(view.Started.has_value(), !c.Throws);
    if (view.Started) {
        // Exactly one library call, the start itself, may follow the beginning of the recording.
        EXPECT_EQ(view.CallsBeforeStarting, calls.size() - 1);
        // The typed threshold was sent when the fixed one was not the only one.
        const bool sent = std::count_if(calls.begin(), calls.end(), [](const auto &k) { return k.Function == BD; }) == 2;
        // With two BD calls the first carries the typed value: " -0,5E1 " with a comma separator
        // gives -5.0. With one call only the fixed value was sent, and the recording must hold no
        // threshold.
        EXPECT_EQ(view.Started->Threshold, sent ? std::optional<double>(calls[0].First) : std::nullopt);
        const bool configured = c.Config == TConfig::Empty || c.Config == TConfig::Ordinary;
        // An empty file and no file differ: the first gives an empty text, the second, like a
        // directory of that name, gives no value.
        EXPECT_EQ(view.Started->ConfigText,
                  configured ? std::optional<std::string>(c.Config == TConfig::Ordinary ? OrdinaryConfig : "")
                             : std::nullopt);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RunControlTest, ::testing::ValuesIn(StartCases),
                         [](const ::testing::TestParamInfo<TStartCase> &Info) { return CaseName(Info.param.Name); });

TEST(RunControl, ClearingStopsAndGivesTheEditBoxBack)
{
    // One status that adds nothing to the error list and one that is listed, in decimal.
    for (const TZavStatus stopStatus : {0u, 5u}) {
        SCOPED_TRACE(stopStatus);
        // Each round starts with no recorded calls, since exactly one is expected below.
        RecordingZav::Reset();
        RecordingZav::Answers().Stop = stopStatus;
        Errors = {"9"};
        TRecordingView view;
        view.Ticked = false;
        Click(view);
        ASSERT_EQ(RecordingZav::Calls().size(), 1u);
        EXPECT_EQ(RecordingZav::Calls()[0].Function, "Zav_StopAcquisition");
        const std::string refresh = stopStatus ? "refresh blank 5" : "refresh blank";
        EXPECT_EQ(view.Events, (std::vector<std::string>{"unlock", "caption ''", refresh}));
    }
    Errors.clear();
}

TEST(ReadFileText, GivesEveryByteAndRefusesWhatItCannotOpen)
{
    TScratchDirectory scratch("zav-readfile-");
    // Six bytes with an explicit length, as the second one is zero.
    const std::string bytes("a\0b\r\n\xff", 6);
    std::ofstream("bytes.bin", std::ios::binary) << bytes;
    EXPECT_EQ(ReadFileText("bytes.bin"), bytes);
    // The limit is inclusive: six bytes are refused at 5 and accepted at 6.
    EXPECT_THROW(ReadFileText("bytes.bin", 5), EFileTooLarge);
    EXPECT_EQ(ReadFileText("bytes.bin", 6), bytes);
    EXPECT_THROW(ReadFileText("missing.txt"), EFOpenError);
    {
        // The inner block ends the hold on the file before the read that follows it.
        TUnopenableFile held("held.txt");
        ASSERT_TRUE(held.Ready);
        EXPECT_THROW(ReadFileText("held.txt"), EFOpenError);
    }
#if defined(_WIN32)
    // Once the other holder has let go, the file opens again.
    EXPECT_EQ(ReadFileText("held.txt"), "");
#endif
}

} // namespace
