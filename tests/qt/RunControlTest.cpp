#include "tests/support/BlockBytes.h"
#include "tests/support/CallChecks.h"
#include "qt/CaptionLabel.h"
#include "state/ChannelTable.h"
#include "qt/ErrorBox.h"
#include "state/FloatClass.h"
#include "tests/support/FormTest.h"
#include "tests/support/GuiTestSupport.h"
#include "qt/MainUnit.h"
#include "tests/support/ParamNames.h"
#include "tests/support/RecordingZav.h"
#include "tests/support/SystemLocale.h"
#include "tests/support/UnopenableFile.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPalette>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

enum class TConfig { None, Unopenable, Ordinary, TooLarge };

const std::string OrdinaryConfig = "# bench\nrate 50\n";

// One start: the inputs (locale, threshold text, Config.txt, library statuses) and what must
// follow from them. Calls lists the expected library calls in order, and EditAfter is the text
// left in the edit box, empty when the threshold was rejected.
struct TStartCase {
    const char *Name;
    const char *Locale;
    const char *Threshold;
    TConfig Config = TConfig::None;
    TZavStatus ChannelsStatus = 0;
    TZavStatus StartStatus = 0;
    std::vector<RecordingZav::TExpectedCall> Calls;
    const char *EditAfter;
    const char *Caption = "";
    const char *Box = "";  // message of the error box, if one is shown
};

using RecordingZav::BD;
using RecordingZav::CC;
using RecordingZav::SA;

const TStartCase StartCases[] = {
    {"default threshold", "C", ".018", TConfig::None, 0, 0,
     {{BD, 0.018}, {BD, 0.018}, {SA, 20.0}}, ".018"},
    {"not a number", "C", "abc", TConfig::None, 0, 0,
     {{BD, 0.018}, {SA, 20.0}}, ""},
    {"comma separator rejects the default text", SystemLocale::German, ".018", TConfig::None, 0, 0,
     {{BD, 0.018}, {SA, 20.0}}, ""},
    {"statuses 42 and 7", "C", ".018", TConfig::Ordinary, 42, 7,
     {{BD, 0.018}, {CC}, {BD, 0.018}, {SA, 20.0}}, ".018", "Error 0000002A\r\nError 7\r\n"},
    {"Config.txt that cannot be opened", "C", "2", TConfig::Unopenable, 0, 0,
     {{BD, 2.0}}, "2", "Error 9\r\n", "Cannot open file Config.txt"},
    {"Config.txt beyond a 32-bit size", "C", "abc", TConfig::TooLarge, 0, 0,
     {}, "", "Error 9\r\n",
     "File Config.txt is too large: 4294967296 bytes, at most 4294967295 can be passed on"},
};

void PrintTo(const TStartCase &Case, std::ostream *Out)
{
    *Out << Case.Name << " (" << Case.Locale << ")";
}

class RunControlTest : public FormTest {
protected:
    RunControlTest() : FormTest({.ScratchPrefix = "zav-run-"}) {}
    void SetUp() override
    {
        RecordingZav::Reset();
        FormTest::SetUp();
    }

    // An assertion that fails in here leaves this helper but not the test that called it; the
    // caller has to look at HasFatalFailure itself.
    void MakeConfig(TConfig Kind)
    {
        switch (Kind) {
        case TConfig::None: break;
        case TConfig::Ordinary: std::ofstream(ConfigFileName, std::ios::binary) << OrdinaryConfig; break;
        case TConfig::TooLarge:
            // The file must exist before resize_file can grow it. 0x100000000 is 4294967296 bytes,
            // one more than a 32-bit size can express.
            std::ofstream(ConfigFileName).flush();
            fs::resize_file(ConfigFileName, 0x100000000ull);  // sparse
            break;
        case TConfig::Unopenable:
            unopenable.emplace(ConfigFileName);
            ASSERT_TRUE(unopenable->Ready);
            break;
        }
    }

    // Kept in the fixture so that the file stays unopenable until the test is over, not just until
    // MakeConfig returns.
    std::optional<TUnopenableFile> unopenable;

    // Locked means disabled and also painted in the panel's background colour; EditUnlocked wants
    // the form's own base and text colours back, so a colour left over from the lock fails it.
    bool EditLocked() const
    {
        return !form->BreakDetectEdit->isEnabled() &&
               form->BreakDetectEdit->palette().color(QPalette::Base) ==
                   form->Panel1->palette().color(QPalette::Window);
    }
    bool EditUnlocked() const
    {
        return form->BreakDetectEdit->isEnabled() &&
               form->BreakDetectEdit->palette().color(QPalette::Base) == form->palette().color(QPalette::Base) &&
               form->BreakDetectEdit->palette().color(QPalette::Text) == form->palette().color(QPalette::Text);
    }
};

class RunControlStart : public RunControlTest, public ::testing::WithParamInterface<TStartCase> {};

TEST_P(RunControlStart, SequenceAndErrorLines)
{
    const TStartCase &c = GetParam();
    // Whether the locale exists is asked of the system, not of the
    // program's own reading of it.
    if (!SystemLocale::Installed(c.Locale))
        GTEST_SKIP() << c.Locale << " is not installed (scripts/setup.sh installs it)";
    setenv("LC_ALL", c.Locale, 1);
    MakeConfig(c.Config);
    RecordingZav::Answers().ConfigureChannels = c.ChannelsStatus;
    RecordingZav::Answers().Start = c.StartStatus;
    form->BreakDetectEdit->setText(QString::fromUtf8(c.Threshold));
    // Traces of an earlier run are planted in the label, the error list and the table. Whether
    // they survive the click tells if it reached the clearing steps or ended before them.
    form->ErrLabel->SetCaption(QStringLiteral("Error 9\r\n"));
    Errors = {"9"};
    Channels[0].Latest = 1.0;

    form->TestCheck->click();

    RecordingZav::ExpectCalls(c.Calls, c.Config == TConfig::Ordinary ? OrdinaryConfig : std::string());
    // ExpectCalls may have failed fatally in its own body, which does not end this test. The check
    // also catches a fatal failure inside MakeConfig.
    if (HasFatalFailure()) return;
    EXPECT_EQ(form->BreakDetectEdit->text().toStdString(), c.EditAfter);
    EXPECT_EQ(form->ErrLabel->Caption().toStdString(), c.Caption);
    // The box stays ticked and the edit box locked even when the start reported an error or ended
    // in an error box.
    EXPECT_TRUE(form->TestCheck->isChecked());
    EXPECT_TRUE(EditLocked());
    if (*c.Box) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], c.Box);
        EXPECT_EQ(Channels[0].Latest, 1.0) << "the click ended before the reset";
    } else {
        EXPECT_TRUE(boxes.empty());
        EXPECT_TRUE(IsNaN(Channels[0].Latest));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RunControlStart, ::testing::ValuesIn(StartCases),
                         [](const ::testing::TestParamInfo<TStartCase> &Info) { return CaseName(Info.param.Name); });

class RunControlStop : public RunControlTest, public ::testing::WithParamInterface<TZavStatus> {};

TEST_P(RunControlStop, GivesTheEditBoxBackWhateverTheStopReturned)
{
    const TZavStatus stopStatus = GetParam();
    // The start fails with status 3, yet the form still counts as running, so the next click is a
    // stop.
    RecordingZav::Answers().Start = 3;
    form->TestCheck->click();
    EXPECT_EQ(form->ErrLabel->Caption().toStdString(), "Error 3\r\n");
    ASSERT_TRUE(EditLocked());

    RecordingZav::Calls().clear();
    RecordingZav::Answers().Stop = stopStatus;
    Channels[5].Avg16 = 2.0;
    form->TestCheck->click();
    ASSERT_EQ(RecordingZav::Calls().size(), 1u);
    EXPECT_EQ(RecordingZav::Calls()[0].Function, "Zav_StopAcquisition");
    EXPECT_FALSE(form->TestCheck->isChecked());
    EXPECT_TRUE(EditUnlocked());
    // The "Error 3" of the start must be gone in both cases: status 0 leaves an empty caption,
    // status 5 leaves its own line alone.
    EXPECT_EQ(form->ErrLabel->Caption().toStdString(), stopStatus ? "Error 5\r\n" : "");
    EXPECT_TRUE(IsNaN(Channels[5].Avg16));
}

INSTANTIATE_TEST_SUITE_P(Statuses, RunControlStop, ::testing::Values(0u, 5u),
                         [](const ::testing::TestParamInfo<TZavStatus> &Info) {
                             return "Status" + std::to_string(Info.param);
                         });

TEST_F(RunControlTest, DeliveriesBeforeTheResetAreWiped)
{
    double reached = 0;
    // The callback runs inside the library's start call, before the click goes on to reset the
    // table. The value has to be copied out here, because after the click the table holds NaN
    // again.
    RecordingZav::Answers().OnStart = [&reached](TZavDataCallback Callback) {
        const auto block = TestBlocks::BlockOfBits(TestBlocks::AllChannels(42.0));
        Callback(block.data(), static_cast<uint32_t>(block.size()));
        reached = Channels[0].Latest;
    };
    form->TestCheck->click();
    EXPECT_EQ(reached, 42.0) << "the delivery reached the table before the reset";
    EXPECT_TRUE(IsNaN(Channels[0].Latest));
    EXPECT_TRUE(IsNaN(Channels[127].Avg256));
}

TEST_F(RunControlTest, ThresholdIsReadOnlyAtTheMomentOfTicking)
{
    form->BreakDetectEdit->setText(QStringLiteral("3"));
    form->TestCheck->click();
    // Typed while the run is on, so it must have no effect until the third click. The second click
    // is a stop and sends no threshold, which leaves two pairs: 3.0 and 0.018, then 4.0 and 0.018.
    form->BreakDetectEdit->setText(QStringLiteral("4"));
    form->TestCheck->click();
    form->TestCheck->click();
    std::vector<double> thresholds;
    for (const auto &call : RecordingZav::Calls())
        if (call.Function == BD) thresholds.push_back(call.First);
    EXPECT_EQ(thresholds, (std::vector<double>{3.0, 0.018, 4.0, 0.018}));
}

TEST(ReadFileText, ShortReadsAndLimits)
{
    const fs::path path = fs::temp_directory_path() / ("zav-read-" + std::to_string(::getpid()));
    // Seven bytes with a zero byte in the middle: a reader that treated the contents as a C string
    // would return "abc". A limit of 6 is one byte too small and must throw instead of cutting the
    // text.
    std::ofstream(path, std::ios::binary) << std::string("abc\0def", 7);
    EXPECT_EQ(ReadFileText(path.string()), std::string("abc\0def", 7));
    EXPECT_THROW(ReadFileText(path.string(), 6), EFileTooLarge);
    EXPECT_THROW(ReadFileText((path / "missing").string()), EFOpenError);
    fs::remove(path);
    try {
        ReadFileText("no-such-file.txt");
        FAIL();
    } catch (const EFOpenError &e) {
        EXPECT_STREQ(e.what(), "Cannot open file no-such-file.txt");
    }
}

} // namespace
