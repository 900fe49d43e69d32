// The real window on the real (simulated) acquisition library.
#include "qt/CaptionLabel.h"
#include "state/ChannelTable.h"
#include "qt/ErrorBox.h"
#include "state/FloatClass.h"
#include "tests/support/FormTest.h"
#include "tests/support/GuiTestSupport.h"
#include "qt/MainUnit.h"
#include "qt/PaintBox.h"
#include "tests/support/WatchedQtCanvas.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The lock is released on return, so two calls may see different deliveries. A caller that
// compares values keeps the first in a variable.
double Latest(int Channel)
{
    std::lock_guard lock(DataMutex);
    return Channels[Channel].Latest;
}

// One lock covers the whole scan, so no delivery that takes the same mutex can land halfway
// through it. A single figure that is not NaN in any channel makes this false.
bool AllMissing()
{
    std::lock_guard lock(DataMutex);
    return std::all_of(Channels.begin(), Channels.end(), [](const TChannelReading &r) {
        return IsNaN(r.Latest) && IsNaN(r.Avg16) && IsNaN(r.Avg256);
    });
}

// The condition never holds, so the wait runs its full length while events are still handled,
// which a plain sleep would not do.
void Pause(int Ms)
{
    ProcessEventsUntil([] { return false; }, Ms);
}

class EndToEndTest : public FormTest {
protected:
    EndToEndTest() : FormTest({.ScratchPrefix = "zav-e2e-", .WatchCanvas = true, .WaitExposed = true}) {}
};

TEST_F(EndToEndTest, RunShowsMovingValuesStopBlanksAndRunStartsAgain)
{
    // The second round shows that a stop leaves the form and the table ready for another run.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        form->TestCheck->click();
        ASSERT_TRUE(form->TestCheck->isChecked());
        EXPECT_TRUE(form->ErrLabel->Caption().isEmpty()) << form->ErrLabel->Caption().toStdString();

        // Without this, texts painted in round 0 would already satisfy the count of more than 256
        // in round 1.
        canvas->Texts.clear();
        ASSERT_TRUE(ProcessEventsUntil([] { return !IsNaN(Latest(0)); }));
        const double first = Latest(0);
        ASSERT_TRUE(ProcessEventsUntil([&] { return Latest(0) != first; })) << "values do not move";
        // Value texts, not just the channel numbers, reach the screen.
        ASSERT_TRUE(ProcessEventsUntil([&] { return canvas->Texts.size() > 128 * 2; }));
        EXPECT_TRUE(std::any_of(canvas->Texts.begin(), canvas->Texts.end(),
                                [](const std::string &t) { return t.find('.') != std::string::npos; }));

        form->TestCheck->click();
        ASSERT_FALSE(form->TestCheck->isChecked());
        EXPECT_TRUE(form->ErrLabel->Caption().isEmpty());
        // No events are processed between the click and this check, so the table must be blank by
        // the time the click handler returns.
        EXPECT_TRUE(AllMissing());
        Pause(300);
        EXPECT_TRUE(AllMissing()) << "a delivery came after the stop";
        EXPECT_TRUE(form->BreakDetectEdit->isEnabled());
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(EndToEndTest, BadConfigurationLineIsListedAndAcquisitionStillRuns)
{
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before the click starts the run.
    std::ofstream(ConfigFileName) << "# bench settings\nthis is no setting\n";
    form->TestCheck->click();
    EXPECT_EQ(form->ErrLabel->Caption().toStdString(), "Error 10000002\r\n");
    ASSERT_TRUE(ProcessEventsUntil([] { return !IsNaN(Latest(5)); }));
    form->TestCheck->click();
}

TEST_F(EndToEndTest, ClosingTheWindowWhileRunningStopsCleanly)
{
    form->TestCheck->click();
    ASSERT_TRUE(ProcessEventsUntil([] { return !IsNaN(Latest(0)); }));
    form->close();
    const auto start = std::chrono::steady_clock::now();
    form.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    RecordProperty("close_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    // Blanks whatever the run left in the table, so any figure found after the sleep must come
    // from a later delivery, written by another thread while this one is blocked.
    ResetChannels();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(AllMissing()) << "the library delivered after the window was gone";
}

} // namespace
