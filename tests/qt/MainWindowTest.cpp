/*
 * Drives the main window with key presses, clicks, posted events and blocks handed to
 * DataCallback, then checks its widgets, the texts it drew and the library calls it made. A
 * delivered block changes the Channels table, which is guarded by DataMutex; a refresh, run
 * through WMDataReady or a DataReadyEvent, then draws the readings and writes the error lines.
 * Tests that look at drawing clear the watched canvas first and read its texts afterwards. The
 * recorded library calls are shared by the whole program, so each window fixture resets them
 * before its form is set up. The last tests cover the error box and need no window.
 */
#include "tests/support/BlockBytes.h"
#include "qt/CaptionLabel.h"
#include "state/ChannelTrace.h"
#include "state/Clock.h"
#include "qt/TrendWindow.h"
#include "state/ChannelTable.h"
#include "acquisition/Delivery.h"
#include "qt/ErrorBox.h"
#include "tests/qt/FileDialogAnswer.h"
#include "state/FloatClass.h"
#include "tests/support/FormTest.h"
#include "tests/support/GuiTestSupport.h"
#include "qt/MainUnit.h"
#include "tests/support/MainWindowCases.h"
#include "tests/support/ParamNames.h"
#include "qt/PaintBox.h"
#include "tests/support/WatchedQtCanvas.h"
#include "window/WindowText.h"
#include "tests/support/RecordingZav.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <thread>
#include <string_view>
#include <vector>

namespace {

// Channel i reads Base + i.
std::vector<unsigned char> Block(double Base)
{
    // The ramp makes each channel tell itself apart: Block(5.0) gives channel 0 the value 5 and
    // channel 17 the value 22. The result is raw bytes, so its size() is the byte length that
    // DataCallback takes.
    return TestBlocks::RampBlock(ChannelCount, Base);
}

// Matches a whole drawn text, so a reading is looked up as the grid rounds it: 1234.56 is found as
// "1234.6".
bool Contains(const std::vector<std::string> &Texts, const std::string &Text)
{
    return std::find(Texts.begin(), Texts.end(), Text) != Texts.end();
}

// The canvas is watched because these tests read the drawn texts, count the drawings and make
// drawing fail part way.
class MainWindowTest : public FormTest {
protected:
    MainWindowTest() : FormTest({.CollectBoxes = false, .WatchCanvas = true, .WaitExposed = true}) {}
    void SetUp() override
    {
        // Reset comes before the form is set up, so that a call made while the window is being
        // built stays in the record. The check that nothing talks to the library before Run rests
        // on this order.
        RecordingZav::Reset();
        FormTest::SetUp();
    }
};

TEST_F(MainWindowTest, StartsAsTheFormDescribes)
{
    EXPECT_EQ(form->windowTitle(), "Zav Testbed");
    EXPECT_EQ(form->width(), 560);
    EXPECT_EQ(form->height(), 680);
    // Finds the widget for a name in DesignPlaces. A name not listed here falls through to
    // BreakDetectEdit, so a new design place needs its own branch or it is compared with the wrong
    // widget. The casts give the branches of the conditional a common pointer type.
    const auto widget = [&](std::string_view Name) -> QWidget * {
        return Name == "Panel1"        ? form->Panel1
             : Name == "ResultPaint"   ? static_cast<QWidget *>(form->ResultPaint)
             : Name == "ErrLabel"      ? form->ErrLabel
             : Name == "Label1"        ? form->Label1
             : Name == "TestCheck"     ? static_cast<QWidget *>(form->TestCheck)
             : Name == "RecordCheck"   ? static_cast<QWidget *>(form->RecordCheck)
                                       : form->BreakDetectEdit;
    };
    for (const auto &place : DesignPlaces) {
        const QRect g = widget(place.Name)->geometry();
        // TRect holds edges, with right and bottom one past the last pixel. They are worked out as
        // x + width and y + height because QRect::right() and bottom() give the last pixel itself.
        EXPECT_EQ((TRect{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()}), place.Rect) << place.Name;
    }
    EXPECT_EQ(form->TestCheck->text(), "&Run");
    EXPECT_EQ(form->RecordCheck->text(), "Re&cord");
    EXPECT_FALSE(form->RecordCheck->isChecked());
    EXPECT_EQ(form->Label1->text(), "&Break Detect");
    EXPECT_FALSE(form->TestCheck->isChecked());
    EXPECT_EQ(form->BreakDetectEdit->text(), ".018");
    EXPECT_TRUE(form->ErrLabel->Caption().isEmpty());
    EXPECT_EQ(form->ErrLabel->alignment(), Qt::AlignHCenter | Qt::AlignTop);
    EXPECT_TRUE(form->ErrLabel->wordWrap());
    EXPECT_EQ(form->focusWidget(), form->TestCheck);
    EXPECT_EQ(form->font().pointSize(), 8);
    EXPECT_TRUE(RecordingZav::Calls().empty()) << "nothing talks to the library before Run";

    // Only the channel numbers are drawn at start (the whole grid drawn
    // again, not only what changed).
    form->ResultPaint->Drawn().Forget();
    canvas->Texts.clear();
    form->Controller().WMDataReady();
    EXPECT_EQ(canvas->Texts.size(), 128u);
    EXPECT_EQ(canvas->Texts.front(), "0");
    EXPECT_EQ(canvas->Texts.back(), "127");
}

TEST_F(MainWindowTest, NarrowFontFitsAFourDigitValueInItsCell)
{
    const QFontMetrics metrics(form->font());
    EXPECT_LE(metrics.horizontalAdvance(QStringLiteral("1234.6")), 29) << form->font().family().toStdString();
}

TEST_F(MainWindowTest, ResizingRelaysTheGridAndStretchesTheRunBox)
{
    form->resize(800, 700);
    // The new layout may arrive only as events are processed, so the grid's width is waited for
    // before the other places are checked.
    ASSERT_TRUE(ProcessEventsUntil([&] { return form->ResultPaint->width() == 800; }));
    // The panel keeps its 56 rows and the error label its 80, so the grid gets 700 - 56 - 80 =
    // 564. The Run box keeps its left edge at 136 and reaches the right side: 800 - 136 = 664.
    EXPECT_EQ(form->ResultPaint->geometry(), QRect(0, 56, 800, 564));
    EXPECT_EQ(form->TestCheck->geometry(), QRect(136, 8, 664, 21));
    EXPECT_EQ(form->ErrLabel->height(), 80);
}

TEST_F(MainWindowTest, RefreshWritesTheErrorLines)
{
    Errors = {"0000002A", "7"};
    form->Controller().WMDataReady();
    // Caption gives the lines back with \r\n after each one, while the text held by the label
    // itself has a plain \n. Both forms are checked, so a change to one must keep the other.
    EXPECT_EQ(form->ErrLabel->Caption().toStdString(), "Error 0000002A\r\nError 7\r\n");
    EXPECT_EQ(form->ErrLabel->text().toStdString(), "Error 0000002A\nError 7\n");
    Errors.clear();
    form->Controller().WMDataReady();
    EXPECT_TRUE(form->ErrLabel->Caption().isEmpty());
}

TEST_F(MainWindowTest, RefreshThatFailsWhileDrawingReleasesTheLockAndKeepsTheCaption)
{
    Errors = {"1"};
    form->Controller().WMDataReady();
    Errors = {"2"};
    // New readings, so that the refresh has cells to draw.
    const auto block = Block(77.0);
    DataCallback(block.data(), static_cast<uint32_t>(block.size()));
    // The limit counts from the texts already collected, so the ten on top let the refresh begin
    // drawing before it fails. Without new readings there would be too little to draw to reach the
    // limit.
    canvas->FailAfter = static_cast<int>(canvas->Texts.size()) + 10;
    form->Controller().WMDataReady();
    // The old line still stands because a refresh that fails while drawing must not get as far as
    // writing the new errors.
    EXPECT_EQ(form->ErrLabel->Caption().toStdString(), "Error 1\r\n");
    bool taken = false;
    // The lock is tried from another thread because trying a std::mutex the same thread already
    // holds is undefined, and a recursive one would let its owner in and hide a lock left behind.
    std::thread other([&] {
        taken = DataMutex.try_lock();
        if (taken) DataMutex.unlock();
    });
    other.join();
    EXPECT_TRUE(taken);
    // Lifts the limit, so the next refresh completes and the error line held back before now
    // appears.
    canvas->FailAfter = -1;
    form->Controller().WMDataReady();
    EXPECT_EQ(form->ErrLabel->Caption().toStdString(), "Error 2\r\n");
}

TEST_F(MainWindowTest, DeliveriesFromTheLibraryThreadAreDrawn)
{
    canvas->Texts.clear();
    std::thread library([] {
        for (int k = 0; k < 50; ++k) {
            const auto block = Block(1000.0 + k);
            DataCallback(block.data(), static_cast<uint32_t>(block.size()));
        }
        // Refreshes may be merged, so the 50 earlier blocks need not each appear on the canvas.
        // This last one stays in the table and is the one to look for.
        const auto last = Block(1234.56);
        DataCallback(last.data(), static_cast<uint32_t>(last.size()));
    });
    library.join();
    // Channel 127 of this block reads 1234.56 + 127 = 1361.56, drawn as "1361.6". Waiting for the
    // highest channel shows that the block was drawn to its end.
    ASSERT_TRUE(ProcessEventsUntil([&] { return Contains(canvas->Texts, "1361.6"); }));
    EXPECT_TRUE(Contains(canvas->Texts, "1234.6"));  // channel 0
    EXPECT_FALSE(form->ErrLabel->Caption().size());
}

// Notifications that come within a frame of a redraw are merged into one
// redraw at the frame boundary, which shows what was delivered meanwhile.
TEST_F(MainWindowTest, BurstOfNotificationsIsMergedIntoALaterRedraw)
{
    // The count at this moment is copied into from, so drawings made while the window opened are
    // left out.
    const auto redraws = [&, from = canvas->Drawings] { return canvas->Drawings - from; };
    {
        // A reading to show, or the grid has nothing to draw.
        std::lock_guard lock(DataMutex);
        Channels[3].Latest = 12.5;
    }
    QCoreApplication::postEvent(form.get(), new QEvent(DataReadyEvent()));
    // Delivers just the events of this type, at once, without running the event loop, so that
    // exactly one redraw can be expected on the next line.
    QCoreApplication::sendPostedEvents(form.get(), DataReadyEvent());
    ASSERT_EQ(redraws(), 1) << "the first notification draws at once";

    // The thread is joined before the burst begins, so the new readings are already in the table
    // when the later notifications arrive.
    std::thread([] {
        const auto block = Block(4321.0);
        DataCallback(block.data(), static_cast<uint32_t>(block.size()));
    }).join();
    constexpr int Burst = 20;
    // Starts at 1 because the first notification was sent above; 19 more make up the burst of 20.
    for (int k = 1; k < Burst; ++k) QCoreApplication::postEvent(form.get(), new QEvent(DataReadyEvent()));
    QCoreApplication::sendPostedEvents(form.get(), DataReadyEvent());

    ASSERT_TRUE(ProcessEventsUntil([&] { return Contains(canvas->Texts, "4321.0"); }));
    // The bound is 1 + 20 / 2 = 11, the first redraw included. Drawing once for each notification
    // would give at least 20, while the exact number depends on timing and is left open.
    EXPECT_LT(redraws(), 1 + Burst / 2);
}

TEST_F(MainWindowTest, LateDeliveriesAfterTheWindowIsGoneAreDropped)
{
    std::atomic<bool> stop{false};
    std::atomic<int> delivered{0};
    std::thread library([&] {
        const auto block = Block(5.0);
        while (!stop) {
            DataCallback(block.data(), static_cast<uint32_t>(block.size()));
            ++delivered;
        }
    });
    // A failed assertion returns from here: the library stops first.
    struct TJoin {
        std::atomic<bool> &Stop;
        std::thread &Library;
        // Destroying a std::thread that is still joinable ends the program. The guard is declared
        // after the thread and the flags, so it is destroyed before them; it checks joinable()
        // because the normal path has already joined.
        ~TJoin()
        {
            Stop = true;
            if (Library.joinable()) Library.join();
        }
    } join{stop, library};
    // Waits until deliveries are well under way, so that the window is closed while the library
    // thread is in the middle of them.
    ASSERT_TRUE(ProcessEventsUntil([&] { return delivered > 100; }));
    form.reset();  // stop is ignored by this library: it goes on delivering
    // Empties the table after the window has gone. From here a number in it can only come from a
    // late delivery.
    ResetChannels();
    // More than 100 further deliveries must follow the reset, or an untouched table would prove
    // nothing.
    const int before = delivered;
    ASSERT_TRUE(ProcessEventsUntil([&] { return delivered > before + 100; }));
    stop = true;
    library.join();
    std::lock_guard lock(DataMutex);
    // A reset channel reads NaN, whereas a block let through would have left 5.0 in channel 0. The
    // lock is held because the table is shared with the delivering thread.
    EXPECT_TRUE(IsNaN(Channels[0].Latest)) << "a delivery reached the table after the window closed";
    ASSERT_FALSE(RecordingZav::Calls().empty());
    EXPECT_EQ(RecordingZav::Calls().back().Function, "Zav_StopAcquisition");
}

TEST_F(MainWindowTest, AcceleratorLettersWorkWithoutAltOnTheCheckBox)
{
    form->TestCheck->setFocus();
    QTest::keyClick(form->TestCheck, Qt::Key_B);
    EXPECT_EQ(QApplication::focusWidget(), form->BreakDetectEdit);

    QTest::keyClick(form->BreakDetectEdit, Qt::Key_R);
    EXPECT_FALSE(form->TestCheck->isChecked()) << "typed into the box, not an accelerator";
    EXPECT_EQ(form->BreakDetectEdit->text(), "r") << "focus by accelerator selects the whole text";
    form->BreakDetectEdit->setText(".018");

    form->TestCheck->setFocus();
    QTest::keyClick(form->TestCheck, Qt::Key_R);
    EXPECT_TRUE(form->TestCheck->isChecked());
    EXPECT_FALSE(form->BreakDetectEdit->isEnabled());
    QTest::keyClick(form->TestCheck, Qt::Key_B);
    EXPECT_EQ(QApplication::focusWidget(), form->TestCheck) << "the box cannot take the focus while running";
    QTest::keyClick(form->TestCheck, Qt::Key_Space);
    EXPECT_FALSE(form->TestCheck->isChecked());
    EXPECT_TRUE(form->BreakDetectEdit->isEnabled());
}

TEST_F(MainWindowTest, AltAcceleratorsMoveTheFocusAndToggleRun)
{
    form->TestCheck->setFocus();
    // The key goes to the window and not to the focused check box, so this covers the accelerators
    // of the window as a whole.
    QTest::keyClick(form.get(), Qt::Key_B, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), form->BreakDetectEdit);
    QTest::keyClick(form.get(), Qt::Key_R, Qt::AltModifier);
    ASSERT_TRUE(ProcessEventsUntil([&] { return form->TestCheck->isChecked(); }));
    ASSERT_FALSE(RecordingZav::Calls().empty());
    EXPECT_EQ(RecordingZav::Calls().back().Function, "Zav_StartAcquisition");
}

TEST_F(MainWindowTest, OnAScreenTooSmallItOpensWholeAndReLaysTheGrid)
{
    // 1024 x 768 at 150%, less a panel: 683 x 490 available.
    const QRect available(0, 22, 683, 490);
    PlaceOnScreen(*form, available);
    EXPECT_TRUE(available.contains(form->frameGeometry())) << "frame outside the available area";
    EXPECT_EQ(form->frameGeometry().top(), 22) << "the top, with the Run box, is cut off";
    EXPECT_EQ(form->Panel1->geometry(), QRect(0, 0, form->width(), 56));
    // The panel and the error label keep their 56 and 80 rows, and the grid alone gives up the
    // height that is lacking.
    EXPECT_EQ(form->ResultPaint->height(), form->height() - 56 - 80);
    canvas->Texts.clear();
    form->ResultPaint->PaintNow();
    // No readings have come in, so one text for each channel means that every channel number is
    // still drawn in the smaller grid.
    EXPECT_EQ(canvas->Texts.size(), static_cast<std::size_t>(ChannelCount));
}

TEST_F(MainWindowTest, HealthLineFollowsRunAndShowsTheStream)
{
    EXPECT_TRUE(form->HealthLabel->text().isEmpty());
    const QRect band = form->HealthLabel->geometry();
    // QRect::bottom() and right() are the last pixel inside, so adding 1 gives the first row or
    // column outside the neighbour.
    EXPECT_GE(band.top(), form->TestCheck->geometry().bottom() + 1) << "under the Run box";
    EXPECT_GE(band.left(), form->BreakDetectEdit->geometry().right() + 1) << "right of the threshold box";
    EXPECT_LE(band.bottom(), form->Panel1->height() - 1);

    form->TestCheck->click();
    EXPECT_TRUE(form->HealthLabel->text().contains("no block yet")) << form->HealthLabel->text().toStdString();
    const auto block = Block(1.0);
    DataCallback(block.data(), static_cast<uint32_t>(block.size()));
    // The short block counts in both figures: two deliveries give "2 blocks" as well as "1 short
    // block".
    DataCallback(block.data(), 1000);  // too short for every channel
    // Called directly, so the test need not wait for the window to update the line by itself.
    form->Controller().UpdateHealth();
    const QString text = form->HealthLabel->text();
    EXPECT_TRUE(text.contains(QString::fromUtf8("2 blocks \xC2\xB7 last "))) << text.toStdString();
    EXPECT_TRUE(text.endsWith("1 short block")) << text.toStdString();

    form->TestCheck->click();
    EXPECT_TRUE(form->HealthLabel->text().isEmpty());
}

TEST_F(MainWindowTest, AClickOnAChannelNumberOpensItsTrend)
{
    const QPoint number(Channel17Number.X, Channel17Number.Y);
    QTest::mouseClick(form->ResultPaint, Qt::LeftButton, {}, number);
    auto windows = form->TrendWindows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0]->windowTitle(), "Channel 17 - Zav Testbed");
    EXPECT_NE(Traces[17], nullptr) << "the channel is recorded while its trend is open";

    QTest::mouseClick(form->ResultPaint, Qt::LeftButton, {}, number);
    EXPECT_EQ(form->TrendWindows().size(), 1u) << "one window per channel";
    // A click on the value beside the number must open nothing, so the count stays at one.
    QTest::mouseClick(form->ResultPaint, Qt::LeftButton, {}, QPoint(Channel17Value.X, Channel17Value.Y));
    EXPECT_EQ(form->TrendWindows().size(), 1u);
    form->Controller().ShowTrend(100);
    EXPECT_EQ(form->TrendWindows().size(), 2u);

    // Deliveries reach the trace and the refresh redraws the trend.
    auto watched = std::make_unique<TWatchedQtCanvas>();
    // The plain pointer is taken before the move, since the plot owns the canvas afterwards. It
    // may be used only while the plot keeps that canvas.
    TWatchedQtCanvas *trendCanvas = watched.get();
    windows[0]->Plot()->SetCanvas(std::move(watched));
    form->TestCheck->click();
    // Drawing already due from the start of Run is done first and its texts are cleared, so that
    // it is not taken for the redraw caused by the block.
    QCoreApplication::processEvents();
    trendCanvas->Texts.clear();
    const auto block = Block(5.0);
    DataCallback(block.data(), static_cast<uint32_t>(block.size()));
    {
        // The trace is filled by deliveries, so it is read under the lock. The scope must end
        // before events are processed, because the refresh takes DataMutex on this same thread.
        std::lock_guard lock(DataMutex);
        const auto samples = Traces[17]->Snapshot(ClockNow());
        ASSERT_EQ(samples.size(), 1u);
        EXPECT_EQ(samples[0].Latest, 22.0) << "channel 17 of a ramp from 5";
    }
    EXPECT_TRUE(ProcessEventsUntil([&] { return !trendCanvas->Texts.empty(); })) << "the refresh redraws the trend";

    windows[0]->close();
    // A closed window leaves the list only once events have been processed, so this waits. The
    // channel's trace must be gone with it.
    EXPECT_TRUE(ProcessEventsUntil([&] { return form->TrendWindows().size() == 1u; }));
    EXPECT_EQ(Traces[17], nullptr);
    // Channel 100's trend is still open here, which leaves the main window something to close.
    form->close();
    EXPECT_TRUE(ProcessEventsUntil([&] { return form->TrendWindows().empty(); }))
        << "trend windows close with the main window";
    EXPECT_EQ(Traces[100], nullptr);
}

// Every press of an accelerator acts at once, however fast they come and
// whatever the Shift state: nothing may wait for an animation or a timer.
struct TRunKeyCase {
    const char *Name;
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    // GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its
    // raw bytes.
    friend void PrintTo(const TRunKeyCase &Case, std::ostream *Out) { *Out << Case.Name; }
};

class RunKeyTest : public MainWindowTest, public ::testing::WithParamInterface<TRunKeyCase> {};

TEST_P(RunKeyTest, EveryPressTogglesRunAtOnce)
{
    const auto &c = GetParam();
    form->TestCheck->setFocus();
    // Odd presses switch Run on and even ones switch it off. The state is checked straight after
    // each press with no wait, so a toggle that came late would fail at that press. Presses 1, 3
    // and so on to 39 make the 20 starts counted below.
    for (int press = 1; press <= 40; ++press) {
        QTest::keyClick(form->TestCheck, c.Key, c.Modifiers);
        ASSERT_EQ(form->TestCheck->isChecked(), press % 2 == 1) << "press " << press;
    }
    const auto calls = RecordingZav::Calls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const auto &Call) { return Call.Function == "Zav_StartAcquisition"; }),
              20);
}

INSTANTIATE_TEST_SUITE_P(Keys, RunKeyTest,
                         ::testing::Values(TRunKeyCase{"AltR", Qt::Key_R, Qt::AltModifier},
                                           TRunKeyCase{"AltShiftR", Qt::Key_R, Qt::AltModifier | Qt::ShiftModifier},
                                           TRunKeyCase{"R", Qt::Key_R, Qt::NoModifier},
                                           TRunKeyCase{"ShiftR", Qt::Key_R, Qt::ShiftModifier},
                                           TRunKeyCase{"Space", Qt::Key_Space, Qt::NoModifier}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

class KeyTest : public MainWindowTest, public ::testing::WithParamInterface<TKeyCase> {};

TEST_P(KeyTest, AcceleratorsAndBareLetters)
{
    const TKeyCase &c = GetParam();
    if (c.Running) form->TestCheck->click();
    QWidget *focus = c.FocusInEdit ? static_cast<QWidget *>(form->BreakDetectEdit) : form->TestCheck;
    focus->setFocus();
    // Read after the optional click on Run, so it holds the state the key press starts from.
    const bool before = form->TestCheck->isChecked();
    // Qt numbers its letter keys in alphabetical order, so 'r', 17 after 'a', gives Qt::Key_R.
    const auto key = static_cast<Qt::Key>(Qt::Key_A + (c.Key - 'a'));
    Qt::KeyboardModifiers modifiers;
    if (c.Alt) modifiers |= Qt::AltModifier;
    if (c.Shift) modifiers |= Qt::ShiftModifier;
    TSaveDialogSeen dialog;
    // Set up before the key press because the dialog runs its own loop and the press does not
    // return until it closes. It is set up only when a dialog is expected: the answer keeps
    // looking until one appears, and it holds a reference to the local dialog. The empty name
    // cancels.
    if (c.AsksRecord) AnswerSaveDialog({}, dialog);
    QTest::keyClick(focus, key, modifiers);
    EXPECT_EQ(form->TestCheck->isChecked(), c.Toggles ? !before : before);
    EXPECT_EQ(dialog.Shown, c.AsksRecord);
    EXPECT_FALSE(form->RecordCheck->isChecked()) << "cancelled";
    QWidget *const after = c.FocusInEditAfter ? static_cast<QWidget *>(form->BreakDetectEdit)
                         : c.AsksRecord       ? static_cast<QWidget *>(form->RecordCheck)
                                              : form->TestCheck;
    // The window's own: the offscreen screen does not activate it again
    // after the dialog.
    EXPECT_EQ(form->focusWidget(), after);
    // A letter reaches the text only when the box has the focus and Alt is up. Shift makes it a
    // capital, so the search below ignores case.
    const bool typed = c.FocusInEdit && !c.Alt;
    EXPECT_EQ(form->BreakDetectEdit->text().contains(QLatin1Char(c.Key), Qt::CaseInsensitive), typed)
        << form->BreakDetectEdit->text().toStdString();
    if (c.Toggles) {
        EXPECT_EQ(RecordingZav::Calls().back().Function, before ? "Zav_StopAcquisition" : "Zav_StartAcquisition");
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyTest, ::testing::ValuesIn(KeyCases),
                         [](const ::testing::TestParamInfo<TKeyCase> &Info) { return CaseName(Info.param.Name); });

// Message boxes are collected here, so that the test can show at its end that recording raised
// none.
class RecordBoxTest : public FormTest {
protected:
    RecordBoxTest() : FormTest({.ScratchPrefix = "zav-record-box-", .CollectBoxes = true, .WaitExposed = true}) {}
    void SetUp() override
    {
        RecordingZav::Reset();
        FormTest::SetUp();
    }
};

// The system's dialog in the working folder with the suggested name and both
// types; the health line shows the recording, and clearing Run completes the
// file and clears Record.
TEST_F(RecordBoxTest, TickingAsksForTheFileAndTheHealthLineShowsTheRecording)
{
    form->TestCheck->click();
    TSaveDialogSeen dialog;
    // A name long enough for the line to overflow its band at design size.
    const QString name = "bench-7-overnight-drift-at-20-blocks-per-second.csv";
    // Must come before the click, which does not return while the dialog is open. The path is in
    // the working folder, so the bare name looked up at the end means the same file.
    AnswerSaveDialog(QDir::current().filePath(name), dialog);
    form->RecordCheck->click();
    ASSERT_TRUE(dialog.Shown);
    EXPECT_EQ(dialog.Folder, QDir::current().absolutePath());
    EXPECT_TRUE(dialog.Name.startsWith("zav-") && dialog.Name.endsWith(".csv")) << dialog.Name.toStdString();
    EXPECT_EQ(dialog.Types, QStringList({"CSV (*.csv)", "NumPy (*.npy)"}));
    EXPECT_TRUE(form->RecordCheck->isChecked());

    const auto block = Block(1.0);
    DataCallback(block.data(), static_cast<uint32_t>(block.size()));
    form->Controller().UpdateHealth();
    // Shortened in its middle: the dropped count stays in sight.
    const QString text = form->HealthLabel->text();
    // The end of the line must survive the shortening whole: the file type, the size, which one
    // block leaves at 0.0 MB, and the dropped count.
    EXPECT_TRUE(text.endsWith(QString::fromUtf8(".csv \xC2\xB7 0.0 MB \xC2\xB7 0 dropped"))) << text.toStdString();
    // U+2026 is the ellipsis that marks where the name was cut. The width is then measured in the
    // label's own font, so the check holds whichever font is in use.
    EXPECT_TRUE(text.contains(QChar(0x2026))) << text.toStdString();
    EXPECT_LE(form->HealthLabel->fontMetrics().horizontalAdvance(text), form->HealthLabel->width());

    form->TestCheck->click();
    EXPECT_FALSE(form->RecordCheck->isChecked());
    EXPECT_TRUE(QFileInfo::exists(name));
    EXPECT_FALSE(QFileInfo::exists(name + ".partial"));
    EXPECT_TRUE(boxes.empty());
}

struct TBoxTextCase { const char *Message, *Shown; };

TEST(ErrorBox, FullStopIsAddedOnlyAfterCharactersThatSortAfterIt)
{
    // The last character decides, by its ASCII code against the full stop's 46. Space (32), '!'
    // (33) and '-' (45) come before it and add nothing, nor does a full stop itself; '/' (47),
    // digits and letters come after it and get one. An empty message stays empty.
    const TBoxTextCase cases[] = {
        {"", ""},
        {"Cannot open file Config.txt", "Cannot open file Config.txt."},
        {"Done.", "Done."},
        {"Stop!", "Stop!"},
        {"range 1-", "range 1-"},
        {"path a/", "path a/."},
        {"trailing space ", "trailing space "},
        {"ends in 9", "ends in 9."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ErrorBoxText(c.Message), c.Shown) << '"' << c.Message << '"';
}

TEST(ErrorBox, IsModalCriticalWithOneOkButtonAndTheApplicationTitle)
{
    // The box is created and inspected but not run, since a modal box would wait for someone to
    // press OK.
    const auto box = CreateErrorBox("Cannot open file Config.txt");
    EXPECT_EQ(box->windowTitle(), "ZavTestbed");
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->text(), "Cannot open file Config.txt.");
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
}

TEST(ErrorBox, FailuresEscapingAHandlerReachTheBoxAndTheProgramCarriesOn)
{
    std::vector<std::string> shown;
    SetErrorPresenter([&](const std::string &Message) { shown.push_back(Message); });
    RunGuarded([] { throw std::runtime_error("Cannot open file Config.txt"); });
    // An int carries no message, so the test asks only that some text is shown for it.
    RunGuarded([] { throw 42; });
    // The presenter refers to the local vector, so it is taken out before the vector goes, and
    // before the assertion that could return early.
    SetErrorPresenter(nullptr);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "Cannot open file Config.txt");
    EXPECT_FALSE(shown[1].empty());
}

} // namespace
