// What the main window does, against a view that records what it is told:
// the same on every platform, whichever toolkit shows it.
#include "state/ChannelTable.h"
#include "state/Clock.h"
#include "acquisition/Delivery.h"
#include "tests/support/FailingSink.h"
#include "window/ErrorReport.h"
#include "window/MainController.h"
#include "numbers/DecimalSeparator.h"
#include "tests/support/MainWindowCases.h"
#include "tests/support/ParamNames.h"
#include "files/RecordSink.h"
#include "tests/support/RecordingZav.h"
#include "tests/support/ScopedDecimalSeparator.h"
#include "tests/support/ScratchDirectory.h"
#include "acquisition/StreamHealth.h"
#include "tests/support/UnopenableFile.h"
#include "results/Results.h"
#if defined(ZAV_HAVE_SQLITE)
#  include "results/Store.h"
#endif
#include "check/Identity.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Stands in for a trend window by counting the calls made on it. Tests reach it through
// TFakeView::Trends, so the counts can be read while the controller holds the same object by
// reference.
class TFakeTrend : public TTrendView {
public:
    TFakeTrend(int Channel, TMainController &Controller) : channel_(Channel), controller_(Controller) {}
    void Raise() override { ++Raises; }
    void Redraw() override { ++Redraws; }
    // Reports the closing to the controller by channel number and destroys nothing. The object
    // stays in TFakeView::Trends until another opening for the same channel replaces it, so its
    // counts can still be read.
    void Close() override { controller_.TrendClosed(channel_); }
    int Raises = 0, Redraws = 0;

private:
    int channel_;
    TMainController &controller_;
};

// The check window as plain fields: a test sets what the operator would have typed or ticked,
// calls the matching click on the control, then reads State for what the window was told to show.
// Setting a field alone notifies nobody.
class TFakeCheckView : public TCheckView {
public:
    TFakeCheckView(TMainController &Controller) : controller_(Controller) {}
    TCheckWindowState State;
    int Shows = 0, GridRedraws = 0, Raises = 0;
    // Tests that leave this alone run a ten second check, so stopping one of those by hand cuts it
    // short. Set Until, or a short Duration, when a complete check is wanted.
    std::string Duration = "10";
    bool Until = false;
    int Statistic = 0;
    int Mains = 0;
    bool Builtin = false;
    std::string Serial, Part, Operator, Results;
    int SerialFocuses = 0;  // the focus given to the Serial box
    // Answers for the three file dialogs. An empty optional is the operator cancelling, and that
    // is what a test gets unless it sets a path first.
    std::optional<std::filesystem::path> LimitsAnswer, ReportAnswer, ReferenceAnswer;
    std::vector<std::string> ReportSuggestions;
    // The delay last asked for, or empty when the timer is cancelled. No time passes by itself
    // here: a test moves its clock and calls TimerFired on the control.
    std::optional<std::chrono::milliseconds> Timer;

    // Keeps a copy of the whole state, replacing the last one, so a test sees just the latest
    // picture. A check on something shown in between must be made before the next call.
    void Show(const TCheckWindowState &Value) override
    {
        State = Value;
        ++Shows;
    }
    std::string DurationText() override { return Duration; }
    bool UntilStopped() override { return Until; }
    int ShownStatistic() override { return Statistic; }
    int MainsChoice() override { return Mains; }
    bool BuiltinRules() override { return Builtin; }
    std::string SerialText() override { return Serial; }
    std::string PartText() override { return Part; }
    std::string OperatorText() override { return Operator; }
    std::string ResultsText() override { return Results; }
    // Clearing changes the same Serial field that SerialText returns, so after a check that clears
    // it a test must type a serial again before the next scan.
    void FocusSerial(bool Clear) override
    {
        if (Clear) Serial.clear();
        ++SerialFocuses;
    }
    std::optional<std::filesystem::path> AskReferenceFile(const std::filesystem::path &) override
    {
        return ReferenceAnswer;
    }
    void RedrawGrid() override { ++GridRedraws; }
    std::optional<std::filesystem::path> AskLimitsFile(const std::filesystem::path &) override { return LimitsAnswer; }
    std::optional<std::filesystem::path> AskReportFile(const std::string &Suggested) override
    {
        ReportSuggestions.push_back(Suggested);
        return ReportAnswer;
    }
    void StartTimer(std::chrono::milliseconds Delay) override { Timer = Delay; }
    void CancelTimer() override { Timer.reset(); }
    void Raise() override { ++Raises; }
    // Takes the same way as an operator closing the window: the control is told and drops its
    // side. The fake object itself lives on in TFakeView::CheckView until the next opening.
    void Close() override { controller_.CheckWindow().WindowClosed(); }

private:
    TMainController &controller_;
};

// Stands in for the main window. Boxes and texts are plain fields the controller reads and writes,
// dialogs answer from preset values, and timers and posts are noted without ever going off, so a
// test decides when each event arrives.
class TFakeView : public TMainView {
public:
    bool Ticked = false;
    std::string Threshold = ".018";
    std::string Caption;
    int GridPaints = 0;
    int Posts = 0;
    // Set to false, this makes PostDataReady report failure, as when a message could not be
    // queued. The attempt is still counted in Posts.
    bool PostsSucceed = true;
    std::string HealthText;
    bool HealthAlarm = false;
    // One entry per timer that is running, with its delay. Firing a timer through the controller
    // does not remove its entry, so a test that wants to see it armed again clears the map first.
    std::map<TViewTimer, std::chrono::milliseconds> Armed;
    std::map<int, std::unique_ptr<TFakeTrend>> Trends;
    // Set after construction, because the controller takes the view in its own constructor. It
    // must point to the controller before a trend or check window is opened, as both openings
    // dereference it.
    TMainController *Controller = nullptr;
    bool Recording = false;
    std::optional<std::filesystem::path> RecordFile;  // the dialog's answer
    std::vector<std::string> Suggestions;
    bool ThresholdEnabled = true;
    TFormControl Focus = TFormControl::Run;
    std::vector<TTrendOpening> Openings;
    std::unique_ptr<TFakeCheckView> CheckView;
    std::vector<TCheckOpening> CheckOpenings;

    bool RunTicked() override { return Ticked; }
    void SetRunTicked(bool Value) override { Ticked = Value; }
    std::string ThresholdText() override { return Threshold; }
    void SetThresholdText(const std::string &Text) override { Threshold = Text; }
    void LockThresholdEdit() override { ThresholdEnabled = false; }
    void UnlockThresholdEdit() override { ThresholdEnabled = true; }
    // The Threshold box follows the lock and unlock calls; the other controls count as enabled
    // throughout.
    bool ControlEnabled(TFormControl Control) override
    {
        return Control != TFormControl::Threshold || ThresholdEnabled;
    }
    void FocusControl(TFormControl Control) override { Focus = Control; }
    void SetErrorCaption(const std::string &Text) override { Caption = Text; }
    void PaintGridNow() override { ++GridPaints; }
    void SetHealthText(const std::string &Text, bool Alarm) override
    {
        HealthText = Text;
        HealthAlarm = Alarm;
    }
    bool RecordTicked() override { return Recording; }
    void SetRecordTicked(bool Ticked) override { Recording = Ticked; }
    std::optional<std::filesystem::path> AskRecordFile(const std::string &Suggested) override
    {
        Suggestions.push_back(Suggested);
        return RecordFile;
    }
    void StartTimer(TViewTimer Which, std::chrono::milliseconds Delay) override { Armed[Which] = Delay; }
    void CancelTimer(TViewTimer Which) override { Armed.erase(Which); }
    double ScreenRefreshRate() override { return 50; }  // 20 ms frames
    // Nothing is queued. A test plays the arriving message itself by calling DataReadyArrived or
    // WMDataReady.
    bool PostDataReady() override
    {
        ++Posts;
        return PostsSucceed;
    }
    // Opening a channel again replaces its fake and ends the old one's life, so a reference to the
    // earlier trend must not be used after that. Other channels' trends are untouched.
    TTrendView &OpenTrendWindow(const TTrendOpening &Opening, const TChannelTrace &) override
    {
        Openings.push_back(Opening);
        auto &trend = Trends[Opening.Channel];
        trend = std::make_unique<TFakeTrend>(Opening.Channel, *Controller);
        return *trend;
    }
    // Builds a new fake for each opening, which destroys the one before: a reference from an
    // earlier opening is dead from here on. The Results box is filled from the opening, as the
    // controller chose it, before the controller first reads it.
    TCheckView &OpenCheckWindow(const TCheckOpening &Opening) override
    {
        CheckOpenings.push_back(Opening);
        CheckView = std::make_unique<TFakeCheckView>(*Controller);
        CheckView->Results = Opening.Results;
        return *CheckView;
    }
};

// The measurement side's clock, moved by the test.
std::int64_t FakeNanoseconds = 0;
// A plain function over a namespace variable, since its address is what SetClock is given. It is a
// different clock from the fixture's now: this one times the delivered stream, the other the
// drawing and the check's duration.
std::int64_t FakeClock() noexcept
{
    return FakeNanoseconds;
}

// Plays the driver delivering one block with the same value on every channel. The length goes in
// bytes, not samples: 128 channels of 8 bytes make 1024. The clock stands still, so blocks
// delivered in a row carry the same time.
void Deliver(double Value)
{
    const std::vector<double> block(ChannelCount, Value);
    DataCallback(block.data(), static_cast<uint32_t>(block.size() * sizeof(double)));
}

// A controller on a fake view, with both clocks in the test's hands and files in a scratch
// directory. Errors, the stream clock and the stream health are shared by the whole process, so
// each test sets them afresh.
class MainControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scratch.emplace("zav-controller-");
        separator.emplace('.');
        // Expected texts such as 0.5 are written with a point. Where the separator cannot be set,
        // the fatal assertion leaves SetUp and the test body is not run.
        ASSERT_TRUE(separator->Changed());
        RecordingZav::Reset();
        Errors.clear();
        FakeNanoseconds = 1'000'000'000;
        SetClock(&FakeClock);
        ResetStreamHealth();
        // Comes before FormCreate, so the view can already build windows by the time the
        // controller does anything.
        view.Controller = &controller;
        controller.FormCreate();
    }
    void TearDown() override
    {
        // Goes first, while the fake clock and the scratch directory are still there: it ends a
        // running check and completes a recording, and both may write files.
        controller.FormDestroy();
        SetClock(nullptr);
        Errors.clear();
        separator.reset();
        // Last of all, once nothing is left that could still write into the directory.
        scratch.reset();
    }

    // These two are optionals so that SetUp and TearDown choose when they begin and end, instead
    // of leaving it to the order of the members.
    std::optional<TScratchDirectory> scratch;
    std::optional<TScopedDecimalSeparator> separator;
    TFakeView view;
    TRefreshPacer::TTime now{};
    // Declared after view and now, which it refers to: they are built before it and destroyed
    // after it. The lambda reads now at each call, so moving the member moves the controller's
    // time at once.
    TMainController controller{view, [this] { return now; }};
};

TEST_F(MainControllerTest, ANotificationWithinAFrameIsDrawnWhenTheFrameTimerGoesOff)
{
    controller.DataReadyArrived();
    EXPECT_EQ(view.GridPaints, 1) << "the first is drawn at once";

    // The view reports 50 frames a second, so a frame is 20 ms. With 7.5 ms gone since the first
    // paint, 12.5 ms are left to the boundary, and both notifications share that one wait.
    now += 7500us;
    controller.DataReadyArrived();
    controller.DataReadyArrived();
    EXPECT_EQ(view.GridPaints, 1) << "waits for the frame boundary";
    ASSERT_TRUE(view.Armed.contains(TViewTimer::Frame));
    EXPECT_EQ(view.Armed[TViewTimer::Frame], 13ms) << "12.5 ms rounded up to whole milliseconds";

    now += 13ms;
    // The fake does not disarm a timer that fires, so the old entry has to go before the last
    // check can tell that no new one was set.
    view.Armed.clear();
    controller.TimerFired(TViewTimer::Frame);
    EXPECT_EQ(view.GridPaints, 2);
    EXPECT_FALSE(view.Armed.contains(TViewTimer::Frame));
}

// A pending flag lets one refresh wait at a time. Were it left set after a failed post, no later
// delivery would ask for a refresh and the grid would stand still.
TEST_F(MainControllerTest, AFailedPostLetsTheNextDeliveryPostAgain)
{
    view.PostsSucceed = false;
    Deliver(1.0);
    Deliver(2.0);
    // Both deliveries tried to post, since the failure of the first left nothing pending.
    EXPECT_EQ(view.Posts, 2);

    view.PostsSucceed = true;
    Deliver(3.0);
    Deliver(4.0);
    // The third delivery's post succeeds and stays pending, as no test code takes it up, so the
    // fourth adds none: 2 failed attempts and 1 good one.
    EXPECT_EQ(view.Posts, 3) << "one pending refresh at a time";
}

TEST_F(MainControllerTest, EveryRefreshRedrawsTheOpenTrends)
{
    // The arguments are x, y, width and height. A grid 544 pixels high has 32 rows of 17, and 295
    // / 17 is 17 and a bit, so the click falls on row 17 of the first block of channels.
    controller.GridClicked(10, 295, 560, 544);  // channel 17's number
    controller.ShowTrend(100);
    ASSERT_EQ(controller.OpenTrends(), (std::vector<int>{17, 100}));
    EXPECT_NE(Traces[17], nullptr) << "the channel is recorded while its trend is open";

    // The time stands still between these two calls and yet both redraw: a direct WMDataReady does
    // not use up the frame that DataReadyArrived is paced by.
    controller.WMDataReady();
    controller.DataReadyArrived();
    EXPECT_EQ(view.Trends[17]->Redraws, 2);
    EXPECT_EQ(view.Trends[100]->Redraws, 2);

    controller.ShowTrend(17);
    EXPECT_EQ(view.Trends[17]->Raises, 1) << "one window per channel";
    EXPECT_EQ(controller.OpenTrends().size(), 2u);

    ASSERT_EQ(view.Openings.size(), 2u);
    EXPECT_EQ(view.Openings[1].Caption, "Channel 100 - Zav Testbed");
    EXPECT_EQ(view.Openings[1].Index, 1) << "placed below the first";
    EXPECT_EQ(view.Openings[1].Width, 440);
    EXPECT_EQ(view.Openings[1].Height, 260);

    // Closing has to end the channels' traces as well as the windows. A trace left behind would go
    // on being filled with no trend to show it.
    controller.CloseTrends();
    EXPECT_TRUE(controller.OpenTrends().empty());
    EXPECT_EQ(Traces[17], nullptr);
    EXPECT_EQ(Traces[100], nullptr);
}

TEST_F(MainControllerTest, AStalledStreamTurnsTheHealthLineToTheAlarmColour)
{
    view.Ticked = true;
    controller.TestCheckClick();
    EXPECT_FALSE(view.HealthAlarm);
    EXPECT_EQ(view.Armed[TViewTimer::Health], 1000ms);

    // The block arrives at 1.5 s of fake time. The first look, at 2.4 s, finds it 0.9 s old and is
    // content; the second, at 2.6 s, finds it 1.1 s old and raises the alarm. The age of the last
    // block counts, not the time since Run was ticked, which is 1.4 s at the first look.
    FakeNanoseconds += 500'000'000;
    Deliver(1.0);
    FakeNanoseconds += 900'000'000;
    controller.TimerFired(TViewTimer::Health);
    EXPECT_FALSE(view.HealthAlarm) << view.HealthText;

    FakeNanoseconds += 200'000'000;
    view.Armed.clear();
    controller.TimerFired(TViewTimer::Health);
    EXPECT_TRUE(view.HealthAlarm) << view.HealthText;
    EXPECT_EQ(view.Armed[TViewTimer::Health], 1000ms) << "armed again";

    // Clearing Run has to cancel the timer as well as empty the line, or the next firing would
    // bring the alarm back with no run in progress.
    view.Ticked = false;
    controller.TestCheckClick();
    EXPECT_EQ(view.HealthText, "");
    EXPECT_FALSE(view.HealthAlarm);
    EXPECT_FALSE(view.Armed.contains(TViewTimer::Health));
}

TEST_F(MainControllerTest, TickingRunStartsTheHealthCountsAfresh)
{
    view.Ticked = true;
    controller.TestCheckClick();
    Deliver(1.0);
    Deliver(2.0);
    // Called directly, so the test need not play the one second timer to bring the line up to
    // date.
    controller.UpdateHealth();
    EXPECT_NE(view.HealthText.find(" 2 blocks "), std::string::npos) << view.HealthText;

    view.Ticked = false;
    controller.TestCheckClick();
    view.Ticked = true;
    controller.TestCheckClick();
    EXPECT_NE(view.HealthText.find("no block yet"), std::string::npos) << view.HealthText;
}

TEST_F(MainControllerTest, TheHealthLineFollowsTheBoxWhenTheClickEndsEarly)
{
    // Holds the configuration file so that it cannot be opened, which makes the click throw
    // partway through. The box stays ticked, and the health line must match the box even so.
    TUnopenableFile config(ConfigFileName);
    ASSERT_TRUE(config.Ready);
    view.Ticked = true;
    EXPECT_THROW(controller.TestCheckClick(), EFOpenError);
    EXPECT_NE(view.HealthText.find("blocks/s"), std::string::npos) << view.HealthText;
    EXPECT_TRUE(view.Armed.contains(TViewTimer::Health));
}

// Reads in binary, so line ends come back as they were written and newline counts are exact. A
// file that cannot be opened gives an empty text, which makes the search or count on it fail
// instead of ending the test run.
std::string ReadWhole(const std::filesystem::path &File)
{
    std::ifstream in(File, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The Record box against the same fake view: what a tick asks for, when the
// file is written and how it is completed.
class MainControllerRecordTest : public MainControllerTest {
protected:
    void SetUp() override
    {
        // The base goes first, because it creates the scratch directory that the next line names.
        MainControllerTest::SetUp();
        view.RecordFile = scratch->Path() / "run.csv";
    }
    void Tick(bool Run)
    {
        // The box is set before the click is reported, as a toolkit does it: the controller reads
        // the box's state and is not handed it.
        view.Ticked = Run;
        controller.TestCheckClick();
    }
    void TickRecord(bool Record)
    {
        // The dialog is answered from view.RecordFile within the click. The controller may clear
        // the box again, so view.Recording need not equal the argument afterwards.
        view.Recording = Record;
        controller.RecordCheckClick();
    }
    // The completed recording's data rows and how it ended; the .partial
    // file gone.
    void ExpectCompleted(std::size_t Rows, const std::string &EndedBy)
    {
        const auto file = scratch->Path() / "run.csv";
        EXPECT_FALSE(std::filesystem::exists(scratch->Path() / "run.csv.partial"));
        const std::string data = ReadWhole(file);
        // Counts line ends: one for the header and one for each row, so 2 blocks recorded make 3.
        // A last line cut off before its end would be missed by the count and show up as a
        // failure.
        EXPECT_EQ(static_cast<std::size_t>(std::count(data.begin(), data.end(), '\n')), 1 + Rows) << data;
        // How the recording ended stands in a second file, named by adding .json to the whole
        // name: run.csv.json.
        EXPECT_NE(ReadWhole(file.string() + ".json").find("\"ended_by\": \"" + EndedBy + "\""), std::string::npos);
    }
};

TEST_F(MainControllerRecordTest, CancellingTheDialogLeavesTheBoxClear)
{
    // An empty answer is the dialog cancelled. The controller then has to clear the box itself, as
    // the tick was already showing when it was asked.
    view.RecordFile.reset();
    Tick(true);
    TickRecord(true);
    ASSERT_EQ(view.Suggestions.size(), 1u);
    EXPECT_EQ(view.Suggestions[0].substr(0, 4), "zav-");
    EXPECT_FALSE(view.Recording);
    Deliver(1.0);
    Tick(false);
    // Neither the delivered block nor the end of the run may leave a file, not even a partial one.
    EXPECT_TRUE(std::filesystem::is_empty(scratch->Path()));
}

// Ticked while running it records from the next block and the health line
// shows it at once; clearing Run ends it and clears Record.
TEST_F(MainControllerRecordTest, TickedWhileRunningRecordsUntilRunIsCleared)
{
    Tick(true);
    Deliver(1.0);
    TickRecord(true);
    // Checked before another block arrives, so the line was refreshed by the click itself and not
    // by the timer.
    EXPECT_NE(view.HealthText.find(" · run.csv · 0.0 MB · 0 dropped"), std::string::npos) << view.HealthText;
    Deliver(2.0);
    Deliver(3.0);
    Tick(false);
    EXPECT_FALSE(view.Recording);
    // Three blocks were delivered in the run, but the first came before Record was ticked, so two
    // rows are expected.
    ExpectCompleted(2, "run stopped");

    Tick(true);
    Deliver(4.0);
    EXPECT_EQ(view.Suggestions.size(), 1u) << "a further run is recorded only when asked again";
    EXPECT_EQ(view.HealthText.find("run.csv"), std::string::npos) << view.HealthText;
}

TEST_F(MainControllerRecordTest, TickedBeforeRunRecordsFromTheRunsStartUntilTheWindowCloses)
{
    // With Run clear the tick asks for the name and holds on to it. No file is made until the run
    // starts, so the first block below goes nowhere.
    TickRecord(true);
    Deliver(1.0);
    EXPECT_TRUE(std::filesystem::is_empty(scratch->Path())) << "nothing before Run";
    Tick(true);
    Deliver(2.0);
    controller.FormDestroy();
    ExpectCompleted(1, "window closed");
    controller.FormCreate();  // for the fixture's own FormDestroy
}

TEST_F(MainControllerTest, AFailedRecordingShowsABoxAndClearsRecordWhileTheRunGoesOn)
{
    TRecorderOptions options;
    options.FlushInterval = 5ms;
    // The recorder is given a sink that fails with a known text, so the message can be compared
    // whole without needing a full or missing disk.
    options.OpenSink = [](const std::filesystem::path &File) {
        return std::make_unique<TFailingSink>(File, "Cannot write run.csv.partial: gone");
    };
    TFakeView failing;
    // A second controller with a view of its own, because the recorder's options can be given just
    // at construction. It is declared after the view, so it is destroyed before the view it refers
    // to.
    TMainController recording(failing, [this] { return now; }, options);
    failing.Controller = &recording;
    failing.RecordFile = scratch->Path() / "run.csv";
    failing.Ticked = true;
    recording.TestCheckClick();
    failing.Recording = true;
    recording.RecordCheckClick();

    std::string box;
    // The failure shows at some health tick after a block has been delivered, not at a known one.
    // The loop therefore goes on delivering and ticking until the message comes, and gives up
    // after 2000 rounds so that a missing box fails the test instead of hanging it.
    for (int i = 0; i < 2000 && box.empty(); ++i) {
        Deliver(1.0);
        try {
            recording.TimerFired(TViewTimer::Health);
        } catch (const std::runtime_error &error) {
            box = error.what();
        }
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(box, "The recording to run.csv ended: Cannot write run.csv.partial: gone");
    EXPECT_FALSE(failing.Recording);
    EXPECT_TRUE(failing.Ticked);
    EXPECT_TRUE(failing.Armed.contains(TViewTimer::Health)) << "the run goes on";
    EXPECT_EQ(failing.HealthText.find("run.csv"), std::string::npos) << failing.HealthText;
    // The failure is handed over a single time. Thrown at each tick, it would put up a new box
    // every second for as long as the run went on.
    EXPECT_NO_THROW(recording.TimerFired(TViewTimer::Health)) << "one box";
}

// The window's keys, as both shells' suites press them, against the fake
// view: a key the window takes goes no further in the shell.
class MainControllerKeyTest : public MainControllerTest, public ::testing::WithParamInterface<TKeyCase> {};

TEST_P(MainControllerKeyTest, AcceleratorsAndBareLetters)
{
    const TKeyCase &c = GetParam();
    std::vector<std::string> boxes;
    // The presenter writes into a local vector, so it has to be taken out again before the test
    // returns.
    SetErrorPresenter([&](const std::string &Message) { boxes.push_back(Message); });
    if (c.Running) {
        view.Ticked = true;
        controller.TestCheckClick();
    }
    view.Focus = c.FocusInEdit ? TFormControl::Threshold : TFormControl::Run;
    const bool before = view.Ticked;
    // The cases hold small letters, and Shift is played by moving the letter to its capital: r
    // becomes R. The controller has to take both as the same key.
    const char key = c.Shift ? static_cast<char>(c.Key - 'a' + 'A') : c.Key;
    // The four values are the character, Alt, Ctrl and whether the focus is in the edit box.
    const bool taken = controller.KeyPressed({static_cast<char32_t>(key), c.Alt, false, c.FocusInEdit});
    SetErrorPresenter(nullptr);

    // With Alt the letters work wherever the focus is. Without it they work outside the edit box
    // alone, because inside it they are text being typed.
    EXPECT_EQ(taken, (c.Key == 'r' || c.Key == 'b' || c.Key == 'c') && (c.Alt || !c.FocusInEdit))
        << "else typed, or no key of the window's";
    EXPECT_EQ(view.Ticked, c.Toggles ? !before : before);
    // The view has no record file set, so asking for one ends as a cancelled dialog: one
    // suggestion made and the box clear again.
    EXPECT_EQ(view.Suggestions.size(), c.AsksRecord ? 1u : 0u);
    EXPECT_FALSE(view.Recording) << "cancelled";
    // A key that is taken moves the focus to its control, as a click would. Asking for a recording
    // leaves it on Record, even when the dialog was cancelled.
    EXPECT_EQ(view.Focus, c.FocusInEditAfter ? TFormControl::Threshold
                        : c.AsksRecord       ? TFormControl::Record
                                             : TFormControl::Run);
    if (c.Toggles) {
        EXPECT_EQ(RecordingZav::Calls().back().Function, before ? "Zav_StopAcquisition" : "Zav_StartAcquisition");
    }
    EXPECT_TRUE(boxes.empty());
}

// Test names may hold letters, digits and underscores, while the cases are named like Alt+K, so
// CaseName makes the name fit.
INSTANTIATE_TEST_SUITE_P(Keys, MainControllerKeyTest, ::testing::ValuesIn(KeyCases),
                         [](const ::testing::TestParamInfo<TKeyCase> &Info) { return CaseName(Info.param.Name); });

TEST_F(MainControllerTest, CtrlWithALetterIsNoKeyOfTheWindows)
{
    EXPECT_FALSE(controller.KeyPressed({U'r', false, true, false}));
    // Ctrl and Alt together are refused as well. On Windows AltGr arrives as that pair, and a
    // character typed with it must not start a run.
    EXPECT_FALSE(controller.KeyPressed({U'r', true, true, false}));
    EXPECT_FALSE(view.Ticked);
}

// A key's action that fails goes to the error box; the key is still the
// window's, so the shell takes it no further.
TEST_F(MainControllerTest, AKeysFailureGoesToTheErrorBox)
{
    TUnopenableFile config(ConfigFileName);
    ASSERT_TRUE(config.Ready);
    std::vector<std::string> boxes;
    SetErrorPresenter([&](const std::string &Message) { boxes.push_back(Message); });
    EXPECT_TRUE(controller.KeyPressed({U'r', true, false, false}));
    SetErrorPresenter(nullptr);
    // Compares the whole list, so a second box for the same failure would be caught too.
    EXPECT_EQ(boxes, std::vector<std::string>{"Cannot open file Config.txt"});
    // The failure does not undo the tick: Run stays ticked and the threshold locked, so the window
    // is left just as a failing click leaves it.
    EXPECT_TRUE(view.Ticked);
    EXPECT_FALSE(view.ThresholdEnabled);
}

TEST_F(MainControllerTest, ClosingTheWindowEmptiesTheErrorList)
{
    Errors = {"7"};
    controller.FormDestroy();
    EXPECT_TRUE(Errors.empty());
    controller.FormCreate();  // for the fixture's own FormDestroy
}

// The check window against the same fake view: the check runs on the
// delivered blocks while Run is ticked and is judged by Limits.csv.
class MainControllerCheckTest : public MainControllerTest {
protected:
    void SetUp() override
    {
        // The base goes first: the limits file has a relative name and is to land in the scratch
        // directory the base sets up.
        MainControllerTest::SetUp();
        // Every channel's mean within +-1: channel 5 fails when it reads 2.
        WriteLimits("channels,statistic,min,max\n*,mean,-1,1\n");
    }
    static void WriteLimits(const std::string &Text)
    {
        // Replaces the whole file. The stream is a temporary, closed at the end of the statement,
        // so the text is on disk before the controller reads it. Binary keeps the line ends alike
        // on every platform.
        std::ofstream(LimitsFileName, std::ios::binary) << Text;
    }
    void Tick(bool Run)
    {
        view.Ticked = Run;
        controller.TestCheckClick();
    }
    // The reference holds until the next window is opened. A click while the window is already
    // open raises it and leaves the reference good.
    TFakeCheckView &Open()
    {
        controller.CheckClick();
        return *view.CheckView;
    }
    // A block with every channel at 0.5 and channel 5 at Channel5, a
    // twentieth of a second after the last.
    static void DeliverBlock(double Channel5)
    {
        // Channel 5 is the one the tests steer. The rest read a steady 0.5, within the limits of
        // -1 and 1 but without any spread, which matters to rules on the standard deviation.
        std::vector<double> block(ChannelCount, 0.5);
        block[5] = Channel5;
        FakeNanoseconds += 50'000'000;
        DataCallback(block.data(), static_cast<uint32_t>(block.size() * sizeof(double)));
    }
    // Asks the controller each time instead of keeping a reference, so it also holds across
    // FormDestroy and FormCreate.
    TCheckWindowControl &check() { return controller.CheckWindow(); }
};

TEST_F(MainControllerCheckTest, OneWindowStartingOnlyWhileRunIsTicked)
{
    TFakeCheckView &window = Open();
    ASSERT_EQ(view.CheckOpenings.size(), 1u);
    EXPECT_EQ(view.CheckOpenings[0].Caption, "Check - Zav Testbed");
    EXPECT_EQ(window.State.LimitsName, "Limits.csv");
    EXPECT_EQ(window.State.LimitsError, "");
    EXPECT_FALSE(window.State.StartEnabled) << "Run is clear";
    // Pressed although it is shown disabled: the control must refuse by itself and not count on
    // the view to block the click.
    check().StartClick();
    EXPECT_FALSE(check().Checking());

    controller.CheckClick();
    EXPECT_EQ(view.CheckOpenings.size(), 1u) << "one per main window";
    EXPECT_EQ(window.Raises, 1);

    // Ticking Run has to reach the check window that is already open, or Start would stay disabled
    // until something else refreshed it.
    Tick(true);
    EXPECT_TRUE(window.State.StartEnabled);
    check().StartClick();
    EXPECT_TRUE(check().Checking());
    EXPECT_FALSE(window.State.StartEnabled);
    EXPECT_TRUE(window.State.StopEnabled);
    EXPECT_FALSE(window.State.SettingsEnabled) << "the limits and duration hold while it runs";
    EXPECT_EQ(window.State.Elapsed, "Elapsed: 0 s of 10 s");
    ASSERT_TRUE(window.Timer);
    EXPECT_EQ(*window.Timer, 1000ms) << "the elapsed time's next second";
}

// Ten seconds: the timer ends it complete, the failing channel marked, its
// numbers and broken rule a click away, its trend a double click away.
TEST_F(MainControllerCheckTest, TheDurationEndsACheckThatJudgesEveryChannel)
{
    TFakeCheckView &window = Open();
    Tick(true);
    window.Duration = "2";
    check().StartClick();
    // Twenty blocks of 50 ms cover one second of the stream's clock, but the check's duration is
    // measured by now, which has not moved. The blocks alone therefore cannot end it.
    for (int i = 0; i < 20; ++i) DeliverBlock(2.0);

    now += 1s;
    controller.CheckWindow().TimerFired();
    EXPECT_TRUE(check().Checking());
    EXPECT_EQ(window.State.Elapsed, "Elapsed: 1 s of 2 s");
    // One second of the two is left, so the next whole second and the end fall together. The delay
    // is counted to whichever comes first.
    EXPECT_EQ(*window.Timer, 1000ms) << "the end, on time";
    now += 1s;
    check().TimerFired();
    ASSERT_FALSE(check().Checking());

    EXPECT_EQ(window.State.Verdict, "FAIL: 1 channel failing");
    EXPECT_EQ(window.State.Elapsed, "Checked for 2 s");
    EXPECT_EQ(window.State.VerdictLook, TVerdictLook::Fail);
    EXPECT_TRUE(window.State.SaveEnabled);
    EXPECT_TRUE(window.State.StartEnabled) << "another check may follow";
    // Channel 5 read 2 in all 20 blocks, so its mean of 2 is above the limit of 1. Channel 4, at
    // 0.5, is within.
    EXPECT_EQ(check().Cells()[5].Mark, TCellMark::Fail);
    EXPECT_EQ(check().Cells()[5].Text, "2");
    EXPECT_EQ(check().Cells()[4].Mark, TCellMark::Pass);
    EXPECT_EQ(check().Cells()[4].Text, "0.5");

    // Changes which number the cells show, not the judgement: the check is over, and the texts are
    // taken from its kept result.
    window.Statistic = 3;  // missing
    check().StatisticChanged();
    EXPECT_EQ(check().Cells()[5].Text, "0");

    // Channel 5: the first block's 6th row, statistic column.
    check().GridClicked(60, 5 * 17 + 8, 560, 544);
    EXPECT_NE(window.State.Detail.find("Channel 5: fail · blocks 20 · missing 0"), std::string::npos)
        << window.State.Detail;
    EXPECT_NE(window.State.Detail.find("Broke: mean>1 (line 2, measured 2)"), std::string::npos)
        << window.State.Detail;
    check().GridDoubleClicked(60, 5 * 17 + 8, 560, 544);
    EXPECT_EQ(controller.OpenTrends(), std::vector<int>{5});
}

// The built-in rules replace the file; a reference is read when ticked (a
// bad one goes to the error box and stays clear) and is in the check's
// statistics with the mains frequency chosen.
TEST_F(MainControllerCheckTest, BuiltinRulesMainsAndAReferenceAreTheChecksSettings)
{
    TFakeCheckView &window = Open();
    Tick(true);
    window.Builtin = true;
    check().BuiltinClick();
    // The name shown changes at once, and choosing a file is disabled because no file is in use
    // while the box is ticked.
    EXPECT_EQ(window.State.LimitsName, "built-in rules");
    EXPECT_FALSE(window.State.ChooseLimitsEnabled);
    EXPECT_EQ(window.State.ReferenceName, "none");

    window.ReferenceAnswer = scratch->Path() / "bad.json";
    // Readable JSON that lacks the channels, so the refusal comes from looking at its content. The
    // first channel looked for, 0, is the one named.
    std::ofstream(*window.ReferenceAnswer, std::ios::binary) << "{\"channels\": []}";
    try {
        check().ReferenceClick();
        ADD_FAILURE() << "a reference without channels was taken";
    } catch (const std::exception &error) {
        EXPECT_NE(std::string(error.what()).find("channel 0 is not there"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(window.State.ReferenceTicked);

    std::string good = "{\"channels\": [";
    // Writes an entry for every channel, since a reference is refused for one that is missing. The
    // separator goes before each entry but the first, as JSON allows no comma at the end.
    for (int c = 0; c < ChannelCount; ++c)
        good += (c ? ", " : "") + std::string("{\"channel\": ") + std::to_string(c) + ", \"mean\": 0.25, \"std\": 1}";
    window.ReferenceAnswer = scratch->Path() / "good.json";
    std::ofstream(*window.ReferenceAnswer, std::ios::binary) << good + "]}";
    check().ReferenceClick();
    EXPECT_TRUE(window.State.ReferenceTicked);
    EXPECT_EQ(window.State.ReferenceName, Utf8(*window.ReferenceAnswer));

    window.Mains = 1;  // 60 Hz
    window.Until = true;
    check().StartClick();
    EXPECT_FALSE(window.State.ChooseLimitsEnabled);
    for (int i = 0; i < 5; ++i) DeliverBlock(0.9);
    check().StopClick();
    // Channel 4 reads 0.5 throughout: a flat channel, which the built-in rules fail.
    EXPECT_EQ(check().Cells()[4].Mark, TCellMark::Fail);
    check().GridClicked(60, 4 * 17 + 8, 560, 544);
    // The channel's mean of 0.5 less the reference's 0.25 is 0.25, and with a reference std of 1
    // scaling by it changes nothing. The separator is asked for, since the text shown follows the
    // user's setting.
    EXPECT_NE(window.State.Detail.find("d_mean 0" + DecimalSeparator() + "25"), std::string::npos) << window.State.Detail;
    // 5e-324 is the smallest double above zero, so the rule is broken by a deviation of exactly 0
    // and by nothing larger. Channel 4 repeats one value and has just that.
    EXPECT_NE(window.State.Detail.find("Broke: std<5e-324"), std::string::npos) << window.State.Detail;

    // Clearing the box drops the reference; clearing Built-in goes back to the file.
    check().ReferenceClick();
    EXPECT_FALSE(window.State.ReferenceTicked);
    window.Builtin = false;
    check().BuiltinClick();
    EXPECT_EQ(window.State.LimitsName, "Limits.csv");
    EXPECT_TRUE(window.State.ChooseLimitsEnabled);
}

TEST_F(MainControllerCheckTest, AllWithinTheLimitsPasses)
{
    TFakeCheckView &window = Open();
    Tick(true);
    // Decides what Stop means. With a duration, stopping early makes the check incomplete; here
    // stopping is the regular end and the verdict can be PASS.
    window.Until = true;
    check().UntilStoppedClick();
    EXPECT_FALSE(window.State.DurationEnabled);
    check().StartClick();
    EXPECT_EQ(window.State.Elapsed, "Elapsed: 0 s (until stopped)");
    for (int i = 0; i < 5; ++i) DeliverBlock(0.9);
    check().StopClick();
    EXPECT_EQ(window.State.Verdict, "PASS") << "Stop is the end asked for";
    EXPECT_EQ(window.State.VerdictLook, TVerdictLook::Pass);
}

// Clearing Run, or Stop before the duration is up, cuts the check short: it
// is marked incomplete and its report fails.
TEST_F(MainControllerCheckTest, ACheckCutShortIsIncomplete)
{
    TFakeCheckView &window = Open();
    Tick(true);
    check().StartClick();
    DeliverBlock(0.5);
    Tick(false);
    EXPECT_FALSE(check().Checking());
    // No channel broke a limit, yet the look is Fail: a check that did not run its time must not
    // be taken for a pass.
    EXPECT_EQ(window.State.Verdict, "INCOMPLETE (run stopped): 0 channels failing");
    EXPECT_EQ(window.State.VerdictLook, TVerdictLook::Fail);
    EXPECT_FALSE(window.State.StartEnabled);
    DeliverBlock(9.0);  // the run is over: nothing reaches the check

    window.ReportAnswer = scratch->Path() / "cut.html";
    check().SaveReportClick();
    // The name asked for is cut.html, and the data goes beside it as cut.json, with the extension
    // replaced rather than added.
    EXPECT_NE(ReadWhole(scratch->Path() / "cut.json").find("\"ended_by\": \"run stopped\""), std::string::npos);
    EXPECT_NE(ReadWhole(scratch->Path() / "cut.html").find("FAIL"), std::string::npos);

    Tick(true);
    check().StartClick();
    // The new check starts from nothing. Neither the old verdict nor the old cells may show
    // through while it waits for its first block.
    EXPECT_EQ(window.State.Verdict, "Checking: no block yet");
    EXPECT_EQ(check().Cells()[5].Mark, TCellMark::Unchecked) << "not judged before its first block";
    check().StopClick();
    // With no block, no channel has a mean, and a rule on a missing value counts as broken, so all
    // 128 fail. The text says first that nothing was checked, so the number is not read as
    // measured.
    EXPECT_EQ(window.State.Verdict, "INCOMPLETE (interrupted): nothing to judge: no block was checked; 128 channels "
                                    "failing")
        << "a channel without a value breaks its rule";
}

TEST_F(MainControllerCheckTest, TheRefreshShowsTheStatisticsSoFar)
{
    TFakeCheckView &window = Open();
    Tick(true);
    check().StartClick();
    DeliverBlock(2.0);
    // The check folds on a thread of its own; the refresh shows what it has,
    // at most once per interval.
    for (int i = 0; i < 2000 && check().Cells()[4].Mark != TCellMark::Pass; ++i) {
        now += TCheckWindowControl::RefreshInterval;
        controller.WMDataReady();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(check().Cells()[5].Mark, TCellMark::Fail);
    EXPECT_EQ(window.State.Verdict, "Checking: 1 channel failing");
    EXPECT_EQ(window.State.VerdictLook, TVerdictLook::Plain) << "not final yet";
    const int redraws = window.GridRedraws;

    // A block that changes nothing shown is not drawn again.
    DeliverBlock(2.0);
    std::this_thread::sleep_for(200ms);  // folded in by now: the check looks every 32 ms at most
    now += TCheckWindowControl::RefreshInterval;
    controller.WMDataReady();
    EXPECT_EQ(window.GridRedraws, redraws) << "the same cells";

    // One that does waits for the interval.
    DeliverBlock(8.0);
    std::this_thread::sleep_for(200ms);
    // One millisecond short of the interval since the last refresh, which drew nothing. That
    // refresh still counts: the wait runs from the last look, not from the last redraw.
    now += TCheckWindowControl::RefreshInterval - 1ms;
    controller.WMDataReady();
    EXPECT_EQ(window.GridRedraws, redraws);
    now += 1ms;
    controller.WMDataReady();
    EXPECT_EQ(window.GridRedraws, redraws + 1);
    // The three blocks give (2 + 2 + 8) / 3 = 4, so the block held back by the interval was folded
    // in all the same and just shown later.
    EXPECT_EQ(check().Cells()[5].Text, "4") << "the mean of 2, 2 and 8";
}

TEST_F(MainControllerCheckTest, LimitsThatDoNotReadAreShownAndStartNothing)
{
    WriteLimits("channels,statistic,min,max\n*,sdt,,1\n");
    TFakeCheckView &window = Open();
    EXPECT_EQ(window.State.LimitsError.rfind("Limits.csv, line 2: ", 0), 0u) << window.State.LimitsError;
    Tick(true);
    // Refused without an exception: the reason already stands in the window's limits line, so no
    // error box is needed.
    check().StartClick();
    EXPECT_FALSE(check().Checking());

    // Mended, it is read again at Start.
    WriteLimits("*,mean,-1,1\n");
    check().StartClick();
    EXPECT_TRUE(check().Checking());
    EXPECT_EQ(window.State.LimitsError, "");
    check().StopClick();

    std::ofstream(scratch->Path() / "other.csv") << "*,std,,0.1\n";
    window.LimitsAnswer = scratch->Path() / "other.csv";
    // A file chosen here is read at once, so an error in it would show before Start. The full path
    // is shown, where the default file goes by its bare name.
    check().ChooseLimitsClick();
    EXPECT_EQ(window.State.LimitsName, (scratch->Path() / "other.csv").string());
    EXPECT_EQ(window.State.LimitsError, "");
}

TEST_F(MainControllerCheckTest, ADurationThatIsNoNumberGoesToTheErrorBox)
{
    TFakeCheckView &window = Open();
    Tick(true);
    window.Duration = "ten";
    // Unlike limits that do not read, a bad duration is thrown for the error box, and before
    // anything is started, so the next press begins cleanly.
    EXPECT_THROW(check().StartClick(), std::runtime_error);
    EXPECT_FALSE(check().Checking());
    window.Duration = "0.5";
    check().StartClick();
    EXPECT_TRUE(check().Checking());
    // The check ends before its first full second, so the delay is the whole half second and not
    // the usual 1000 ms.
    EXPECT_EQ(*window.Timer, 500ms);
}

TEST_F(MainControllerCheckTest, TheReportIsSavedUnderTheNameAskedForAndAFailureLosesNothing)
{
    TFakeCheckView &window = Open();
    Tick(true);
    window.Until = true;
    check().StartClick();
    DeliverBlock(2.0);
    check().StopClick();

    // An empty answer cancels the dialog: the name was suggested, nothing is written and nothing
    // is thrown.
    window.ReportAnswer.reset();
    check().SaveReportClick();
    ASSERT_EQ(window.ReportSuggestions.size(), 1u);
    EXPECT_EQ(window.ReportSuggestions[0].substr(0, 6), "check-");
    EXPECT_EQ(window.ReportSuggestions[0].substr(window.ReportSuggestions[0].size() - 5), ".html");

    // The folder does not exist and is not created for the report, so the save fails at its first
    // file.
    window.ReportAnswer = scratch->Path() / "missing" / "r.html";
    try {
        check().SaveReportClick();
        ADD_FAILURE() << "a report into a missing folder was saved";
    } catch (const std::runtime_error &error) {
        // The message names the report without folder or extension, because it stands for three
        // files and not for one.
        EXPECT_EQ(std::string(error.what()).rfind("The report r was not saved: ", 0), 0u) << error.what();
    }
    EXPECT_TRUE(window.State.SaveEnabled) << "the result stays to be saved elsewhere";

    window.ReportAnswer = scratch->Path() / "r.html";
    check().SaveReportClick();
    // One name gives three files, each with its own extension in place of the one asked for.
    for (const char *extension : {".html", ".csv", ".json"})
        EXPECT_TRUE(std::filesystem::exists(scratch->Path() / (std::string("r") + extension))) << extension;
    EXPECT_NE(ReadWhole(scratch->Path() / "r.csv").find("\n5,fail,"), std::string::npos);
}

// The main window's closing ends the check and closes its window; a window
// closed by the operator takes its check with it, and opens afresh.
TEST_F(MainControllerCheckTest, ClosingEitherWindowEndsTheCheck)
{
    // The reference is not kept, because the window is opened a second time further down and the
    // first fake dies with that.
    Open();
    Tick(true);
    check().StartClick();
    view.CheckView->Close();
    EXPECT_FALSE(check().IsOpen());
    EXPECT_FALSE(check().Checking());
    // A block after the closing must find no check to go to. The run itself is still on, so it is
    // delivered as before.
    DeliverBlock(1.0);

    TFakeCheckView &again = Open();
    EXPECT_EQ(view.CheckOpenings.size(), 2u);
    // The new window starts with an empty verdict: the result went with the window that was
    // closed.
    EXPECT_EQ(again.State.Verdict, "");
    check().StartClick();
    controller.FormDestroy();
    EXPECT_FALSE(check().IsOpen());
    EXPECT_FALSE(check().Checking());
    controller.FormCreate();  // for the fixture's own FormDestroy
}

TEST_F(MainControllerCheckTest, TheCheckRunsBesideARecording)
{
    view.RecordFile = scratch->Path() / "run.csv";
    TFakeCheckView &window = Open();
    Tick(true);
    view.Recording = true;
    controller.RecordCheckClick();
    window.Until = true;
    check().StartClick();
    // Two blocks fall within both the check and the recording, and the third in the recording
    // alone. The file gets 1 header and 3 rows, which shows that stopping the check left the
    // recording running.
    DeliverBlock(0.5);
    DeliverBlock(0.5);
    check().StopClick();
    DeliverBlock(0.5);
    Tick(false);
    const std::string data = ReadWhole(scratch->Path() / "run.csv");
    EXPECT_EQ(std::count(data.begin(), data.end(), '\n'), 4) << "the header and every block, before and after";
    EXPECT_EQ(window.State.Verdict, "PASS");
}

// A report saved over the limits file in use, over the recording the
// Record box is making or over the results store is refused with the box's
// text; the file stays.
TEST_F(MainControllerCheckTest, AReportNameOnItsLimitsOrTheRecordingBeingMadeIsRefused)
{
    view.RecordFile = scratch->Path() / "run.csv";
    TFakeCheckView &window = Open();
    Tick(true);
    view.Recording = true;
    controller.RecordCheckClick();
    window.Until = true;
    // Where the build keeps checks in a store file: one a report could name.
    if (ResultsInStore()) window.Results = Utf8(scratch->Path() / "kept.csv");
    check().StartClick();
    DeliverBlock(0.5);
    check().StopClick();
    // Kept to compare at the end. The limits file's relative name and the scratch path lead to the
    // same file, so the refusal has to recognise it by what it is and not by how it is spelled.
    const std::string limits = ReadWhole(LimitsFileName);
    // The name given in the dialog, and the part of the message that must come back. The file
    // named in the message is often not the one typed.
    struct TRefused {
        const char *Answer, *Said;
    };
    // The names look harmless, but a report writes files beside its own name: Limits.html brings
    // Limits.csv with it, and run.csv.html brings run.csv.json, which belongs to the recording as
    // much as run.csv does.
    std::vector<TRefused> cases = {
        {"Limits.html", "Limits.csv would replace the limits file in use"},
        {"run.csv", "run.csv would replace the recording being made"},
        {"run.csv.html", "run.csv.json would replace the recording being made"},
    };
    // Added just where the build keeps checks in a store file. The clash is again with a sibling:
    // kept.json would bring kept.csv.
    if (ResultsInStore()) cases.push_back({"kept.json", "kept.csv would replace the results store"});
    for (const auto &refused : cases) {
        window.ReportAnswer = scratch->Path() / refused.Answer;
        try {
            check().SaveReportClick();
            ADD_FAILURE() << refused.Answer << " was saved";
        } catch (const std::runtime_error &error) {
            EXPECT_NE(std::string(error.what()).find(refused.Said), std::string::npos) << error.what();
        }
    }
    EXPECT_EQ(ReadWhole(LimitsFileName), limits);
    // The recording must still be working after the refusals. One block during the check and this
    // one make 2 rows, 3 lines with the header.
    DeliverBlock(0.5);
    Tick(false);
    const std::string data = ReadWhole(scratch->Path() / "run.csv");
    EXPECT_EQ(data.rfind("block,t_s,", 0), 0u) << "the recording was replaced";
    EXPECT_EQ(std::count(data.begin(), data.end(), '\n'), 3);
    // The refusal comes before the first file is written, so not even the parts that clash with
    // nothing are left behind.
    EXPECT_FALSE(std::filesystem::exists(scratch->Path() / "run.html"));
    // An SQLite database file begins with this text, so the store was not overwritten by a
    // report's CSV.
    if (ResultsInStore()) EXPECT_EQ(ReadWhole(scratch->Path() / "kept.csv").rfind("SQLite format 3", 0), 0u);
}

// A key press and whether it opens the check window. Key is passed on as it stands, so Shift is
// played by giving the capital letter.
struct TCheckKeyCase {
    const char *Name;
    char32_t Key;
    bool Alt, FocusInEdit;
    bool Opens;
};

const TCheckKeyCase CheckKeyCases[] = {
    {"Alt+K", U'k', true, false, true},
    {"Alt+Shift+K in the edit box", U'K', true, true, true},
    {"K alone on the box", U'k', false, false, true},
    {"K in the edit box is text", U'k', false, true, false},
};

class MainControllerCheckKeyTest : public MainControllerTest, public ::testing::WithParamInterface<TCheckKeyCase> {};

TEST_P(MainControllerCheckKeyTest, OpensTheCheckWindow)
{
    const TCheckKeyCase &c = GetParam();
    // The return value tells the shell whether the key was used. It must agree with what happened:
    // a K typed into the edit box has to go on to the box as text.
    EXPECT_EQ(controller.KeyPressed({c.Key, c.Alt, false, c.FocusInEdit}), c.Opens);
    EXPECT_EQ(view.CheckOpenings.size(), c.Opens ? 1u : 0u);
    if (c.Opens) EXPECT_EQ(view.Focus, TFormControl::Check);
}

INSTANTIATE_TEST_SUITE_P(Keys, MainControllerCheckKeyTest, ::testing::ValuesIn(CheckKeyCases),
                         [](const ::testing::TestParamInfo<TCheckKeyCase> &Info) {
                             // The cases' names hold plus signs and spaces, which a test name may
                             // not.
                             return CaseName(Info.param.Name);
                         });

// The device's identity, Enter in the Serial box and where every ended
// check is kept, against the same fake view.
class MainControllerIdentityTest : public MainControllerCheckTest {
protected:
    // The report files a folder of results holds, by their JSON.
    static std::vector<std::string> KeptReports(const std::filesystem::path &Folder)
    {
        std::vector<std::string> reports;
        // A folder that was not made counts as holding no reports. Iterating over it would throw
        // instead. The entries come in no fixed order, so callers must not rely on the position of
        // a report.
        if (!std::filesystem::is_directory(Folder)) return reports;
        for (const auto &entry : std::filesystem::directory_iterator(Folder))
            if (entry.path().extension() == ".json") reports.push_back(ReadWhole(entry.path()));
        return reports;
    }
    static bool Has(const std::string &Text, const std::string &Part) { return Text.find(Part) != std::string::npos; }
};

// A scanner types the number and Enter with Run clear: Run is ticked as its
// click does, the check starts; at its end the box is cleared for the next
// device and has the focus again.
TEST_F(MainControllerIdentityTest, EnterInTheSerialTicksRunAndStartsTheCheck)
{
    TFakeCheckView &window = Open();
    EXPECT_EQ(window.SerialFocuses, 1) << "the Serial box has the focus as the window opens";
    ASSERT_FALSE(view.Ticked);
    // Set by hand, because Open calls the controller directly and moves no focus. A stray move to
    // Run would show below.
    view.Focus = TFormControl::Check;
    window.Serial = "SN-1";
    window.Duration = "1";
    check().SerialEnter();
    EXPECT_TRUE(view.Ticked) << "Run ticked";
    EXPECT_FALSE(view.HealthText.empty()) << "as its click does: the health line follows";
    EXPECT_NE(view.Focus, TFormControl::Run) << "the focus stays in the check window";
    ASSERT_TRUE(check().Checking());
    EXPECT_FALSE(window.State.SettingsEnabled) << "the identity holds while the check runs";

    DeliverBlock(0.5);
    // Reaches the duration of 1 s exactly, so the check ends complete by its timer and the
    // clearing for the next scan is seen without a Stop.
    now += 1s;
    check().TimerFired();
    ASSERT_FALSE(check().Checking());
    EXPECT_EQ(window.Serial, "") << "cleared for the next scan";
    // One focus when the window opened and one at the check's end.
    EXPECT_EQ(window.SerialFocuses, 2);

    // With Run ticked already, Enter only starts.
    window.Serial = "SN-2";
    check().SerialEnter();
    EXPECT_TRUE(check().Checking());
    EXPECT_TRUE(view.Ticked);
    check().StopClick();
}

TEST_F(MainControllerIdentityTest, EnterWithRunFailingToStartStartsNothing)
{
    TFakeCheckView &window = Open();
    // Made after the window is open, so the failure meets the run's start and not the opening.
    // Enter must let it through before the check begins, or a check would wait for blocks that are
    // not coming.
    TUnopenableFile config(ConfigFileName);
    ASSERT_TRUE(config.Ready);
    window.Serial = "SN-1";
    EXPECT_THROW(check().SerialEnter(), EFOpenError) << "the run's failure goes to the error box";
    EXPECT_FALSE(check().Checking());
}

TEST_F(MainControllerIdentityTest, ARequiredSerialRefusesStartAndEnterWithoutOne)
{
    // Set before the window opens, so the demand for a serial holds from the first Enter.
    check().SetOptions({.RequireSerial = true});
    TFakeCheckView &window = Open();
    // Spaces and tabs alone count as no serial, just like an empty box.
    for (const char *blank : {"", "  \t"}) {
        window.Serial = blank;
        check().SerialEnter();
        EXPECT_FALSE(check().Checking()) << "\"" << blank << "\"";
        EXPECT_FALSE(view.Ticked) << "refused before Run is ticked";
        // The expected text comes from the same function the check uses, so the wording is kept in
        // one place.
        EXPECT_EQ(window.State.Status, "Not started: " + *MissingSerial({}, true));
        EXPECT_TRUE(window.State.StatusAlarm);
    }
    Tick(true);
    check().StartClick();
    EXPECT_FALSE(check().Checking()) << "Start refuses as Enter does";

    // The spaces around the number are dropped before it is used, as the suggested name further
    // down shows: check-SN-7- with no gap.
    window.Serial = " SN-7 ";
    check().StartClick();
    EXPECT_TRUE(check().Checking());
    EXPECT_EQ(window.State.Status, "") << "the refusal goes with the start";
    // No block was delivered. The check is incomplete, but it has ended, so its report can still
    // be saved.
    check().StopClick();
    ASSERT_EQ(window.ReportSuggestions.size(), 0u);
    check().SaveReportClick();
    ASSERT_EQ(window.ReportSuggestions.size(), 1u);
    EXPECT_TRUE(window.ReportSuggestions[0].starts_with("check-SN-7-")) << window.ReportSuggestions[0];
    EXPECT_TRUE(window.ReportSuggestions[0].ends_with(".html")) << window.ReportSuggestions[0];
}

// Every ending keeps the check, with its identity and a new id each time,
// without the operator doing anything; the window says where.
TEST_F(MainControllerIdentityTest, EveryEndedCheckIsKeptWithItsIdentity)
{
    TFakeCheckView &window = Open();
    EXPECT_EQ(window.Results, DefaultResults()) << "the box starts with the default";
    EXPECT_EQ(window.State.Station, "Station: " + ComputerName());
    // A relative name. Whether it becomes a store file or a folder of reports depends on the
    // build, so the test asks just whether it exists and reads it in two ways below.
    window.Results = "kept";
    window.Serial = "SN-1";
    window.Part = "ZA-128";
    window.Operator = "Ada";
    Tick(true);
    check().StartClick();
    DeliverBlock(0.5);
    check().StopClick();
    EXPECT_EQ(window.State.Status, "Kept in kept");
    EXPECT_FALSE(window.State.StatusAlarm);
    EXPECT_TRUE(std::filesystem::exists("kept"));

    window.Serial = "SN-2";
    check().StartClick();
    // No block reached this check, which must not keep it from being stored: a device that was
    // scanned leaves a trace either way.
    Tick(false);  // the run stopped: incomplete, and kept as well
    EXPECT_EQ(window.State.Status, "Kept in kept");

    Tick(true);
    window.Serial = "SN-3";
    check().StartClick();
    // The third way to end a check. The window is gone afterwards, so there is no status to read,
    // and the kept result is the one proof.
    window.Close();  // the window closed

#if defined(ZAV_HAVE_SQLITE)
    // The store holds the three, each with its own id.
    const auto lines = TResultsStore("kept").Checks({});
    ASSERT_EQ(lines.size(), 3u);
    std::vector<std::string> kept;
    for (const TCheckLine &line : lines) {
        EXPECT_EQ(line.Part, "ZA-128");
        kept.push_back(line.Serial);
    }
    // Compared in order: the lines come back as the checks were made.
    EXPECT_EQ(kept, (std::vector<std::string>{"SN-1", "SN-2", "SN-3"}));
    EXPECT_NE(lines[0].CheckId, lines[1].CheckId);
    EXPECT_NE(lines[1].CheckId, lines[2].CheckId);
#else
    {
        const auto reports = KeptReports("kept");
        ASSERT_EQ(reports.size(), 3u);
        std::vector<std::string> ids;
        for (const std::string &report : reports) {
            EXPECT_TRUE(Has(report, "\"part\": \"ZA-128\"")) << report.substr(0, 400);
            EXPECT_TRUE(Has(report, "\"operator\": \"Ada\""));
            EXPECT_TRUE(Has(report, "\"station\": \"" + ComputerName() + "\""));
            const auto at = report.find("\"check_id\": \"");
            ASSERT_NE(at, std::string::npos);
            // The text searched for is 13 characters long, up to and including the quote that
            // opens the value, so the id begins 13 past the match.
            ids.push_back(report.substr(at + 13, 36));
        }
        for (const char *serial : {"SN-1", "SN-2", "SN-3"})
            EXPECT_EQ(std::ranges::count_if(reports,
                                            [&](const std::string &R) {
                                                return Has(R, std::string("\"serial\": \"") + serial + "\"");
                                            }),
                      1)
                << serial;
        // Sorting puts equal ids side by side, which is the one case adjacent_find can see.
        std::ranges::sort(ids);
        EXPECT_EQ(std::ranges::adjacent_find(ids), ids.end()) << "a new id for each check";
        EXPECT_EQ(std::ranges::count_if(reports, [](const std::string &R) { return Has(R, "window closed"); }), 1);
    }
#endif
}

TEST_F(MainControllerIdentityTest, NoneKeepsNothingAndAnEmptyBoxStartsNothing)
{
    TFakeCheckView &window = Open();
    Tick(true);
    // An empty box is not taken as a wish to keep nothing. That has to be said with the word none,
    // so a forgotten setting cannot lose results.
    window.Results = "";
    check().StartClick();
    EXPECT_FALSE(check().Checking());
    EXPECT_TRUE(window.State.Status.starts_with("Not started: no results are named")) << window.State.Status;

    // A server's target with a password: refused before the check starts,
    // the password never shown.
    if (ResultsInStore()) {
        // The key is written percent-encoded, so it has to be recognised after decoding and not by
        // its spelling. The message repeats the target just up to the question mark.
        window.Results = "postgresql://bench@127.0.0.1:1/line?pass%77ord=hush-hush";
        check().StartClick();
        EXPECT_FALSE(check().Checking());
        EXPECT_EQ(window.State.Status, "Not started: postgresql://bench@127.0.0.1:1/line: a password in the target is "
                                       "refused (it would show in process lists and reports): put it in a password "
                                       "file, PGPASSFILE or ~/.pgpass");
    }

    window.Results = "none";
    check().StartClick();
    DeliverBlock(0.5);
    check().StopClick();
    EXPECT_EQ(window.State.Status, "Not kept: the results are none");
    EXPECT_FALSE(window.State.StatusAlarm);
    // The word is a setting and not a name: no file or folder called none may appear, nor may the
    // default place be used instead.
    EXPECT_FALSE(std::filesystem::exists("none"));
    EXPECT_FALSE(std::filesystem::exists(DefaultResults()));
}

// A check that could not be kept says so in the window and in the error
// box, however it ended; the rest of what ended it is done all the same.
TEST_F(MainControllerIdentityTest, AFailureToKeepShowsItsLineAndTheErrorBox)
{
    // A plain file takes the place of the parent folder, so nothing can be created beneath it,
    // whichever way the build keeps its results.
    std::ofstream("occupied") << "a file where the results' folder would go";
    TFakeCheckView &window = Open();
    window.Results = "occupied/results";
    Tick(true);
    window.Serial = "SN-1";
    check().StartClick();
    DeliverBlock(0.5);
    try {
        check().StopClick();
        ADD_FAILURE() << "no error box";
    } catch (const std::runtime_error &error) {
        // The box and the window's line must carry the same text, so the operator can still read
        // it after closing the box.
        EXPECT_EQ(error.what(), window.State.Status);
    }
    EXPECT_TRUE(window.State.Status.starts_with("Not kept: ")) << window.State.Status;
    EXPECT_TRUE(window.State.StatusAlarm);
    // The exception must not cut the ending short: the verdict was worked out and shown before the
    // failure to keep was passed on.
    EXPECT_EQ(window.State.Verdict, "INCOMPLETE (interrupted): 0 channels failing") << "shown all the same";

    // Ended by clearing Run: the box comes once the run has stopped.
    check().StartClick();
    // Set directly instead of through Tick, so that the expected exception is tied to the click
    // alone.
    view.Ticked = false;
    EXPECT_THROW(controller.TestCheckClick(), std::runtime_error);
    EXPECT_FALSE(view.Armed.contains(TViewTimer::Health)) << "the run stopped as ever";
    EXPECT_TRUE(window.State.StatusAlarm);
    // The box is still clear, so this click is one more stop. The failure was handed over with the
    // first and must not be waiting for a second.
    EXPECT_NO_THROW(controller.TestCheckClick()) << "shown once";
}

} // namespace
