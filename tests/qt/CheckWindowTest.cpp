// The check window driven as the operator drives it: opened from the main
// window by key or click, a check on delivered blocks judged by the test's
// Limits.csv, a channel looked at, the report saved.
#include "tests/support/BlockBytes.h"
#include "state/ChannelTable.h"
#include "display/CheckGrid.h"
#include "acquisition/Delivery.h"
#include "tests/qt/FileDialogAnswer.h"
#include "window/FormLayout.h"
#include "tests/support/FormTest.h"
#include "tests/support/GuiTestSupport.h"
#include "qt/MainUnit.h"
#include "tests/support/MainWindowCases.h"
#include "qt/PaintBox.h"
#include "tests/support/RecordingZav.h"
#include "qt/TrendWindow.h"
#include "tests/support/WatchedQtCanvas.h"
#include "window/WindowText.h"
#include "qt/CheckWindow.h"
#include "results/Results.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Every channel's reading is finite and present; channel 17 of a ramp from
// 1 reads 18, above its limit: it alone fails.
constexpr const char *OneChannelFails = "channels,statistic,min,max\n*,missing,,0\n17,mean,,10\n";

void WriteFile(const char *Name, const char *Text)
{
    std::ofstream(Name) << Text;
}

// Channel i reads Base + i.
void Deliver(double Base)
{
    const auto block = TestBlocks::RampBlock(ChannelCount, Base);
    DataCallback(block.data(), static_cast<uint32_t>(block.size()));
}

// Handles events for a while, whatever comes.
void ProcessEventsFor(int Ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < Ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

QColor QColorOf(const TColor &Colour)
{
    return QColor(Colour.Red, Colour.Green, Colour.Blue);
}

class CheckWindowTest : public FormTest {
protected:
    CheckWindowTest() : FormTest({.ScratchPrefix = "zav-check-window-", .CollectBoxes = true, .WaitExposed = true}) {}
    void SetUp() override
    {
        RecordingZav::Reset();
        FormTest::SetUp();
    }

    // Opened with the button, at its design size so that the grid's cells
    // are where they are in the main window.
    TCheckWindow *Open()
    {
        form->CheckButton->click();
        TCheckWindow *window = form->CheckWindow();
        if (!window) return nullptr;
        window->resize(CheckDesignWidth, CheckDesignHeight);
        // Its own keys reach it as the active window's.
        QApplication::setActiveWindow(window);
        if (!QTest::qWaitForWindowActive(window)) return nullptr;
        auto watched = std::make_unique<TWatchedQtCanvas>();
        gridCanvas = watched.get();
        window->Grid->SetCanvas(std::move(watched));
        return window;
    }
    bool GridShows(const std::string &Text)
    {
        return std::find(gridCanvas->Texts.begin(), gridCanvas->Texts.end(), Text) != gridCanvas->Texts.end();
    }

    TWatchedQtCanvas *gridCanvas = nullptr;
};

TEST_F(CheckWindowTest, TheButtonSitsInTheBandAndOpensOneWindowInsideTheScreen)
{
    const TFormLayout layout = LayOutMainForm(form->width(), form->height(), DesignDpi);
    const QRect g = form->CheckButton->geometry();
    EXPECT_EQ((TRect{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()}), layout.CheckButton);
    EXPECT_EQ(form->CheckButton->text(), "Chec&k...");
    EXPECT_GE(g.left(), form->HealthLabel->geometry().right() + 1);
    EXPECT_LE(g.right(), form->RecordCheck->geometry().left() - 1);

    form->CheckButton->click();
    TCheckWindow *window = form->CheckWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Check - Zav Testbed");
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_TRUE(form->screen()->availableGeometry().contains(window->frameGeometry()))
        << "the offscreen screen is lower than the window: it is cut to fit";
    // Every control where the shared layout puts it for the size it got.
    const TCheckLayout placed = LayOutCheckWindow(window->width(), window->height(), DesignDpi);
    const QRect grid = window->Grid->geometry();
    EXPECT_EQ((TRect{grid.x(), grid.y(), grid.x() + grid.width(), grid.y() + grid.height()}), placed.Grid);
    const QRect verdict = window->Verdict->geometry();
    EXPECT_EQ((TRect{verdict.x(), verdict.y(), verdict.x() + verdict.width(), verdict.y() + verdict.height()}),
              placed.Verdict);

    form->CheckButton->click();
    EXPECT_EQ(form->CheckWindow(), window) << "a second press raises the one open";
    EXPECT_EQ(form->findChildren<TCheckWindow *>().size(), 1);
}

// The key and its letter open the window through the window's key table;
// the button's own mnemonic must not click it a moment later as well.
struct TCheckKeyCase {
    const char *Name;
    bool Alt, InEdit;
    bool Opens;
    friend void PrintTo(const TCheckKeyCase &Case, std::ostream *Out) { *Out << Case.Name; }
};

class CheckKeyTest : public CheckWindowTest, public ::testing::WithParamInterface<TCheckKeyCase> {};

TEST_P(CheckKeyTest, OpensTheWindowOnceAndFocusesTheButton)
{
    const TCheckKeyCase &c = GetParam();
    QWidget *focus = c.InEdit ? static_cast<QWidget *>(form->BreakDetectEdit) : form->TestCheck;
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_K, c.Alt ? Qt::AltModifier : Qt::NoModifier);
    TCheckWindow *window = form->CheckWindow();
    if (!c.Opens) {
        EXPECT_EQ(window, nullptr);
        EXPECT_EQ(form->BreakDetectEdit->text(), ".018k") << "typed into the box";
        return;
    }
    ASSERT_NE(window, nullptr) << "opened at once";
    EXPECT_EQ(form->focusWidget(), form->CheckButton);
    // A click of the button's own, 100 ms later, would open it again.
    window->close();
    ASSERT_TRUE(ProcessEventsUntil([&] { return form->CheckWindow() == nullptr; }));
    ProcessEventsFor(400);
    EXPECT_EQ(form->CheckWindow(), nullptr) << "the toolkit's mnemonic clicked the button too";
}

INSTANTIATE_TEST_SUITE_P(Keys, CheckKeyTest,
                         ::testing::Values(TCheckKeyCase{"AltK", true, false, true},
                                           TCheckKeyCase{"K", false, false, true},
                                           TCheckKeyCase{"AltKInTheEditBox", true, true, true},
                                           TCheckKeyCase{"KInTheEditBoxIsText", false, true, false}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// Start waits for Run; the failing channel is marked in its cell and in the
// verdict; a click shows its numbers and the rule it broke, a double click
// its trend; the report's three files are written where the dialog says,
// and a write that fails gives one box.
TEST_F(CheckWindowTest, ACheckFromStartToTheSavedReport)
{
    WriteFile("Limits.csv", OneChannelFails);
    TCheckWindow *window = Open();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->LimitsName->text(), "Limits.csv");
    EXPECT_TRUE(window->LimitsError->text().isEmpty());
    EXPECT_EQ(window->DurationEdit->text(), "10");
    EXPECT_FALSE(window->Start->isEnabled()) << "Run is clear";
    EXPECT_FALSE(window->Stop->isEnabled());
    EXPECT_FALSE(window->SaveReport->isEnabled());
    EXPECT_EQ(window->Statistic->count(), static_cast<int>(std::size(ShownStatistics)));
    EXPECT_EQ(window->Mains->currentText(), "50 Hz");
    EXPECT_FALSE(window->BuiltinCheck->isChecked());
    EXPECT_FALSE(window->ReferenceCheck->isChecked());
    EXPECT_EQ(window->ReferenceName->text(), "none");
    EXPECT_EQ(window->Statistic->currentText(), "mean");

    form->TestCheck->click();
    ASSERT_TRUE(window->Start->isEnabled()) << "Run is ticked";
    window->DurationEdit->setFocus();
    window->DurationEdit->selectAll();
    QTest::keyClicks(window->DurationEdit, "0.5");
    QTest::mouseClick(window->Start, Qt::LeftButton);
    EXPECT_FALSE(window->Start->isEnabled());
    EXPECT_TRUE(window->Stop->isEnabled());
    EXPECT_FALSE(window->DurationEdit->isEnabled()) << "settings are fixed while checking";
    EXPECT_FALSE(window->ChooseLimits->isEnabled());
    EXPECT_EQ(window->focusWidget(), window->Stop) << "the focus goes on to the button that takes over";
    for (int k = 0; k < 5; ++k) Deliver(1.0);

    ASSERT_TRUE(ProcessEventsUntil([&] { return window->Verdict->text().startsWith("FAIL"); }))
        << window->Verdict->text().toStdString();
    EXPECT_EQ(window->Verdict->text(), "FAIL: 1 channel failing");
    EXPECT_EQ(window->Verdict->palette().color(QPalette::Window), QColorOf(FailColour));
    EXPECT_EQ(window->Verdict->palette().color(QPalette::WindowText), QColorOf(MarkedText));
    EXPECT_TRUE(window->SaveReport->isEnabled());
    EXPECT_TRUE(window->Start->isEnabled());
    ASSERT_TRUE(ProcessEventsUntil([&] { return GridShows("\xC3\x97 18"); })) << "the failed cell carries its mark";
    EXPECT_TRUE(GridShows("19")) << "channel 18 passes, unmarked";

    // Another statistic in the cells.
    gridCanvas->Texts.clear();
    window->Statistic->setCurrentIndex(1);
    ASSERT_TRUE(ProcessEventsUntil([&] { return GridShows("\xC3\x97 0"); })) << "no spread in a constant reading";

    const QPoint channel17(Channel17Number.X, Channel17Number.Y);
    QTest::mouseClick(window->Grid, Qt::LeftButton, {}, channel17);
    EXPECT_TRUE(window->Detail->text().startsWith("Channel 17: fail")) << window->Detail->text().toStdString();
    EXPECT_TRUE(window->Detail->text().contains("mean>10")) << window->Detail->text().toStdString();
    QTest::mouseDClick(window->Grid, Qt::LeftButton, {}, channel17);
    const auto trends = form->TrendWindows();
    ASSERT_EQ(trends.size(), 1u);
    EXPECT_EQ(trends[0]->windowTitle(), "Channel 17 - Zav Testbed");

    TSaveDialogSeen dialog;
    AnswerSaveDialog(QDir::current().filePath("bench-7.html"), dialog);
    window->SaveReport->click();
    ASSERT_TRUE(dialog.Shown);
    EXPECT_EQ(dialog.Folder, QDir::current().absolutePath());
    EXPECT_TRUE(dialog.Name.startsWith("check-") && dialog.Name.endsWith(".html")) << dialog.Name.toStdString();
    EXPECT_EQ(dialog.Types, QStringList({"HTML (*.html)"}));
    for (const char *file : {"bench-7.html", "bench-7.csv", "bench-7.json"})
        EXPECT_TRUE(QFileInfo::exists(file)) << file;
    EXPECT_TRUE(boxes.empty());

    TSaveDialogSeen failing;
    AnswerSaveDialog(QDir::current().filePath("bench-7.html/inside.html"), failing);
    window->SaveReport->click();
    ASSERT_TRUE(failing.Shown);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("was not saved"), std::string::npos) << boxes[0];
    EXPECT_TRUE(QFileInfo(QStringLiteral("bench-7.html")).isFile()) << "the saved report is kept";
    EXPECT_EQ(window->Verdict->text(), "FAIL: 1 channel failing");
}

// A limits file that does not read says so in red until another is chosen;
// clearing Run ends a check incomplete; a closed window comes back fresh,
// and the main window's closing takes the check window with it.
TEST_F(CheckWindowTest, LimitsChosenRunClearedWindowReopenedAndClosedWithTheMain)
{
    TCheckWindow *window = Open();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->LimitsError->text().contains("Limits.csv")) << window->LimitsError->text().toStdString();
    EXPECT_EQ(window->LimitsError->palette().color(QPalette::WindowText), QColorOf(AlarmColour));

    WriteFile("bench.csv", OneChannelFails);
    TSaveDialogSeen dialog;
    AnswerSaveDialog(QDir::current().filePath("bench.csv"), dialog);
    QTest::keyClick(window, Qt::Key_C, Qt::AltModifier);
    ASSERT_TRUE(ProcessEventsUntil([&] { return dialog.Shown; }));
    EXPECT_EQ(dialog.Folder, QDir::current().absolutePath());
    EXPECT_EQ(dialog.Types, QStringList({"Limits (*.csv)", "All files (*)"}));
    ASSERT_TRUE(ProcessEventsUntil([&] { return window->LimitsError->text().isEmpty(); }));
    EXPECT_TRUE(window->LimitsName->toolTip().endsWith("bench.csv")) << window->LimitsName->toolTip().toStdString();

    form->TestCheck->click();
    // The offscreen screen does not give the window back its activation
    // after the dialog.
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_U, Qt::AltModifier);
    ASSERT_TRUE(ProcessEventsUntil([&] { return window->UntilStoppedCheck->isChecked(); }));
    EXPECT_FALSE(window->DurationEdit->isEnabled());
    QTest::keyClick(window, Qt::Key_S, Qt::AltModifier);
    ASSERT_TRUE(ProcessEventsUntil([&] { return window->Stop->isEnabled(); }));
    Deliver(1.0);
    ASSERT_TRUE(ProcessEventsUntil([&] { return window->Verdict->text().startsWith("Checking"); }));
    EXPECT_TRUE(window->Elapsed->text().contains("until stopped")) << window->Elapsed->text().toStdString();

    form->TestCheck->click();
    EXPECT_TRUE(window->Verdict->text().startsWith("INCOMPLETE (run stopped)")) << window->Verdict->text().toStdString();
    EXPECT_FALSE(window->Start->isEnabled());
    EXPECT_TRUE(window->SaveReport->isEnabled());

    window->close();
    ASSERT_TRUE(ProcessEventsUntil([&] { return form->CheckWindow() == nullptr; }));
    window = Open();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->SaveReport->isEnabled()) << "the last result went with the window";
    EXPECT_EQ(window->Verdict->text(), "Tick Run in the main window to start a check.");
    EXPECT_EQ(window->DurationEdit->text(), "10");
    EXPECT_TRUE(window->LimitsName->toolTip().endsWith("bench.csv")) << "the limits chosen are kept";
    // Every cell drawn again, so that the texts recorded are all it shows.
    window->Grid->Drawn().Forget();
    gridCanvas->Texts.clear();
    window->Grid->PaintNow();
    EXPECT_TRUE(GridShows("17"));
    EXPECT_FALSE(GridShows("\xC3\x97 18"));

    form->TestCheck->click();
    window->Start->click();
    ASSERT_TRUE(form->Controller().CheckWindow().Checking());
    form->close();
    EXPECT_EQ(form->CheckWindow(), nullptr) << "closed with the main window, at once";
    EXPECT_FALSE(form->Controller().CheckWindow().Checking());
    EXPECT_FALSE(form->Controller().CheckWindow().IsOpen());
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// A barcode scanner at the bench: the Serial box has the focus as the window
// opens, the number and Enter tick Run and start the check; at its end the
// check is kept and the box is empty and focused for the next device.
TEST_F(CheckWindowTest, ANumberAndEnterInTheSerialCheckADeviceAndKeepIt)
{
    WriteFile("Limits.csv", OneChannelFails);
    TCheckWindow *window = Open();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->focusWidget(), window->SerialEdit);
    EXPECT_EQ(window->ResultsEdit->text().toStdString(), DefaultResults());
    EXPECT_TRUE(window->Station->text().startsWith("Station: ")) << window->Station->text().toStdString();
    // The new boxes follow Save report in the tab order.
    for (QWidget *next : {static_cast<QWidget *>(window->PartEdit), static_cast<QWidget *>(window->OperatorEdit),
                          static_cast<QWidget *>(window->ResultsEdit)}) {
        QTest::keyClick(window->focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(window->focusWidget(), next);
    }
    window->PartEdit->setText("ZA-128");
    window->DurationEdit->setText("0.5");
    window->SerialEdit->setFocus();
    ASSERT_FALSE(form->TestCheck->isChecked());

    QTest::keyClicks(window->SerialEdit, "SN-42");
    QTest::keyClick(window->SerialEdit, Qt::Key_Return);
    EXPECT_TRUE(form->TestCheck->isChecked()) << "Run ticked by Enter";
    ASSERT_TRUE(form->Controller().CheckWindow().Checking());
    EXPECT_FALSE(window->SerialEdit->isEnabled()) << "the identity holds while the check runs";
    for (int k = 0; k < 5; ++k) Deliver(1.0);

    ASSERT_TRUE(ProcessEventsUntil([&] { return window->Verdict->text().startsWith("FAIL"); }))
        << window->Verdict->text().toStdString();
    EXPECT_EQ(window->Status->text().toStdString(), "Kept in " + DefaultResults());
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(DefaultResults())));
    EXPECT_TRUE(window->SerialEdit->text().isEmpty()) << "ready for the next scan";
    EXPECT_EQ(window->focusWidget(), window->SerialEdit);
    EXPECT_EQ(window->PartEdit->text(), "ZA-128") << "the part stays for the batch";

    TSaveDialogSeen dialog;
    AnswerSaveDialog(QDir::current().filePath("SN-42.html"), dialog);
    window->SaveReport->click();
    ASSERT_TRUE(dialog.Shown);
    EXPECT_TRUE(dialog.Name.startsWith("check-SN-42-")) << dialog.Name.toStdString();
    std::ifstream json("SN-42.json");
    const std::string report((std::istreambuf_iterator<char>(json)), std::istreambuf_iterator<char>());
    EXPECT_NE(report.find("\"serial\": \"SN-42\""), std::string::npos);
    EXPECT_NE(report.find("\"part\": \"ZA-128\""), std::string::npos);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// A store that cannot take the check: the line in the window in red, and the
// error box.
TEST_F(CheckWindowTest, ACheckNotKeptSaysSoTwice)
{
    WriteFile("Limits.csv", OneChannelFails);
    WriteFile("occupied", "a file where the results' folder would go");
    TCheckWindow *window = Open();
    ASSERT_NE(window, nullptr);
    window->ResultsEdit->setText("occupied/results");
    window->DurationEdit->setText("0.5");
    QTest::keyClicks(window->SerialEdit, "SN-43");
    QTest::keyClick(window->SerialEdit, Qt::Key_Return);
    Deliver(1.0);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !boxes.empty(); }));
    EXPECT_TRUE(boxes[0].starts_with("Not kept: ")) << boxes[0];
    EXPECT_TRUE(window->Status->toolTip().startsWith("Not kept: ")) << window->Status->toolTip().toStdString();
    EXPECT_EQ(window->Status->palette().color(QPalette::WindowText), QColorOf(AlarmColour));
}

} // namespace
