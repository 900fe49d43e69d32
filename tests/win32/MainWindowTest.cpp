// The Win32 window itself, on the recording library double: its controls as
// the form resource places them, the refresh, WM_DATAREADY, the Run box by
// click and by key, the locked edit box, the error box and closing. Needs a
// display (run by with_xvfb.sh).
#include "state/ChannelTable.h"
#include "state/ChannelTrace.h"
#include "acquisition/Delivery.h"
#include "win32/ErrorBox.h"
#include "state/FloatClass.h"
#include "win32/MainUnit.h"
#include "tests/support/MainWindowCases.h"
#include "tests/support/ParamNames.h"
#include "tests/support/RecordingZav.h"
#include "tests/support/ScopedDecimalSeparator.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/win32/Win32TestSupport.h"
#include "tests/win32/WindowDriving.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// The screen's resolution, asked of the system.
int ScreenDpi()
{
    // A null window gives the DC of the whole screen, which has to be released again.
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

// Counts the waiting WM_DATAREADY messages and takes them off the queue without handling them, so
// a second call counts only what was posted since.
int QueuedDataReady(HWND Form)
{
    MSG message;
    int count = 0;
    while (PeekMessageW(&message, Form, WM_DATAREADY, WM_DATAREADY, PM_REMOVE)) ++count;
    return count;
}

// Calls the callback from a thread of its own, as an acquisition library would. The join means the
// callback has returned, and block is no longer in use, when Deliver ends.
void Deliver(double Value)
{
    std::vector<double> block(ChannelCount, Value);
    // The callback takes the size in bytes: 128 doubles are 1024.
    std::thread library([&] { DataCallback(block.data(), static_cast<uint32_t>(block.size() * sizeof(double))); });
    library.join();
}

// Gives each test a fresh, shown main window on the recording double, with the error messages
// gathered in boxes.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scratch.emplace("zav-win32-");
        separator.emplace('.');
        ASSERT_TRUE(separator->Changed());
        // The recorded calls and both error lists are emptied before the form exists, so that what
        // a test finds there comes from its own window.
        RecordingZav::Reset();
        Errors.clear();
        boxes.clear();
        // Takes the place of a modal box, which would hold the test up until someone closed it.
        SetErrorPresenter([this](const std::string &Message) { boxes.push_back(Message); });
        form = std::make_unique<TMainForm>();
        form->Show();
        // Handles the messages that creating and showing the window queued, before the test
        // begins.
        Pump();
    }
    void TearDown() override
    {
        // The form goes first, while the presenter, the separator and the scratch directory it may
        // still need are in place.
        form.reset();
        Pump();
        // The presenter captured this fixture, so it must not stay set after the fixture has gone.
        SetErrorPresenter(nullptr);
        Errors.clear();
        separator.reset();
        scratch.reset();
    }

    bool Ticked() const { return SendMessageW(form->TestCheck, BM_GETCHECK, 0, 0) == BST_CHECKED; }
    // BM_CLICK is sent, not posted, so the handlers for the click have finished when this returns.
    void Click() { SendMessageW(form->TestCheck, BM_CLICK, 0, 0); }
    // What the window paints the edit box with.
    HBRUSH EditBrush(HDC Dc)
    {
        // A disabled edit control asks its parent for colours with WM_CTLCOLORSTATIC instead of
        // WM_CTLCOLOREDIT, so the message sent has to follow the enabled state.
        const UINT message = IsWindowEnabled(form->BreakDetectEdit) ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC;
        return reinterpret_cast<HBRUSH>(SendMessageW(form->Panel1, message, reinterpret_cast<WPARAM>(Dc),
                                                     reinterpret_cast<LPARAM>(form->BreakDetectEdit)));
    }
    // Names only, in the order of the calls; tests that care about arguments look into
    // RecordingZav::Calls themselves.
    std::vector<std::string> CalledFunctions() const
    {
        std::vector<std::string> names;
        for (const auto &call : RecordingZav::Calls()) names.push_back(call.Function);
        return names;
    }

    std::optional<TScratchDirectory> scratch;
    std::optional<TScopedDecimalSeparator> separator;
    std::vector<std::string> boxes;
    std::unique_ptr<TMainForm> form;
};

TEST_F(MainWindowTest, ControlsAreWhereTheFormResourcePutsThem)
{
    // The design's own pixels: at 96 dots per inch nothing is scaled.
    if (ScreenDpi() != 96) GTEST_SKIP() << "the screen is at " << ScreenDpi() << " dpi, not 96";
    EXPECT_EQ(TextOf(form->Handle()), L"Zav Testbed");
    RECT client{};
    GetClientRect(form->Handle(), &client);
    EXPECT_EQ(client.right, 560);
    // The height is made up of the grid's 544, a band of 56 and one of 80.
    EXPECT_EQ(client.bottom, 680);

    // Maps a name from the design table to its window. A name not listed falls through to the edit
    // box, so a control added to DesignPlaces needs a branch here.
    const auto window = [&](std::string_view Name) {
        return Name == "Panel1"        ? form->Panel1
             : Name == "ResultPaint"   ? form->ResultPaint.Handle()
             : Name == "ErrLabel"      ? form->ErrLabel
             : Name == "Label1"        ? form->Label1
             : Name == "TestCheck"     ? form->TestCheck
             : Name == "RecordCheck"   ? form->RecordCheck
                                       : form->BreakDetectEdit;
    };
    for (const auto &place : DesignPlaces) {
        EXPECT_EQ(PlaceOf(window(place.Name)), place.Rect) << place.Name;
    }
    EXPECT_EQ(GetParent(form->TestCheck), form->Panel1);
    EXPECT_EQ(GetParent(form->BreakDetectEdit), form->Panel1);

    EXPECT_EQ(TextOf(form->TestCheck), L"&Run");
    EXPECT_EQ(TextOf(form->RecordCheck), L"Re&cord");
    EXPECT_EQ(GetParent(form->RecordCheck), form->Panel1);
    // The style's low bits hold one button type rather than separate flags, so they are masked out
    // and compared whole.
    EXPECT_EQ(GetWindowLongW(form->RecordCheck, GWL_STYLE) & BS_TYPEMASK, BS_AUTOCHECKBOX);
    EXPECT_EQ(TextOf(form->Label1), L"&Break Detect");
    EXPECT_EQ(TextOf(form->BreakDetectEdit), L".018");
    EXPECT_EQ(TextOf(form->ErrLabel), L"");
    EXPECT_EQ(GetWindowLongW(form->TestCheck, GWL_STYLE) & BS_TYPEMASK, BS_AUTOCHECKBOX);
    EXPECT_EQ(GetWindowLongW(form->ErrLabel, GWL_STYLE) & SS_TYPEMASK, SS_CENTER);
    EXPECT_FALSE(Ticked());
    EXPECT_EQ(GetFocus(), form->TestCheck);

    for (const HWND control : {form->TestCheck, form->Label1, form->BreakDetectEdit, form->ErrLabel, form->RecordCheck}) {
        LOGFONTW font{};
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font, &font);
        EXPECT_STREQ(font.lfFaceName, L"MS Sans Serif");
        // 8 * 96 / 72 rounds to 11. The minus sign tells GDI that this is the character height
        // without internal leading.
        EXPECT_EQ(font.lfHeight, -11) << "8 points at 96 dpi";
    }

    // Centred on the screen (which is larger than the window here).
    RECT outer{};
    GetWindowRect(form->Handle(), &outer);
    // One pixel of slack allows for the halves being rounded.
    EXPECT_NEAR((outer.left + outer.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
    EXPECT_NEAR((outer.top + outer.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);
}

TEST_F(MainWindowTest, ResizingRelaysTheGrid)
{
    RECT frame{0, 0, 800, 500};
    // Grows an 800 x 500 client area to the outer size for this window's styles. Left and top
    // become negative, which is why width and height are taken as differences below.
    AdjustWindowRectEx(&frame, GetWindowLongW(form->Handle(), GWL_STYLE), FALSE,
                       GetWindowLongW(form->Handle(), GWL_EXSTYLE));
    SetWindowPos(form->Handle(), nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    Pump();
    // The skip comes after the resize, so at other resolutions the resizing itself is still
    // carried out.
    if (ScreenDpi() != 96) GTEST_SKIP() << "the screen is at " << ScreenDpi() << " dpi, not 96";
    RECT grid{};
    GetClientRect(form->ResultPaint.Handle(), &grid);
    EXPECT_EQ(grid.right, 800);
    // The two bands keep their heights and the grid takes the rest, here 364 pixels.
    EXPECT_EQ(grid.bottom, 500 - 56 - 80);
    EXPECT_EQ(PlaceOf(form->TestCheck).Right, 800);
    EXPECT_EQ(PlaceOf(form->ErrLabel).Top, 500 - 80);
}

TEST_F(MainWindowTest, RefreshShowsTheErrorListAndDrawsAtOnce)
{
    Errors = {"0000002A", "7"};
    form->Controller().WMDataReady();
    // Each entry becomes a line of its own, with a line break after the last one too.
    EXPECT_EQ(TextOf(form->ErrLabel), L"Error 0000002A\r\nError 7\r\n");
    Errors.clear();
    form->Controller().WMDataReady();
    EXPECT_EQ(TextOf(form->ErrLabel), L"");

    // The latest value of channel 0 appears without a paint request.
    const HWND grid = form->ResultPaint.Handle();
    // Reads channel 0's value cell, columns 29 to 57 and rows 0 to 16 at design size, straight
    // from the window.
    const auto picture = [grid] {
        std::vector<COLORREF> pixels;
        const HDC dc = GetDC(grid);
        for (int y = 0; y < 17; ++y)
            for (int x = 29; x < 58; ++x) pixels.push_back(GetPixel(dc, x, y));
        ReleaseDC(grid, dc);
        return pixels;
    };
    const auto blank = picture();
    {
        // The inner block releases the mutex before the refresh is called.
        std::lock_guard lock(DataMutex);
        Channels[0].Latest = 337.5;
    }
    // Nothing is pumped between this call and the comparison, so a refresh that merely invalidated
    // the grid would fail the test.
    form->Controller().WMDataReady();
    EXPECT_NE(picture(), blank);
}

TEST_F(MainWindowTest, DeliveriesPostOneDataReadyUntilTheRefreshBegins)
{
    // Empties the queue first, so that the counts below start from zero.
    QueuedDataReady(form->Handle());
    Deliver(1.0);
    Deliver(2.0);
    // The second delivery finds a message pending and posts none, so a slow window does not
    // collect a backlog.
    EXPECT_EQ(QueuedDataReady(form->Handle()), 1);
    // Taken off the queue but not handled: still pending, nothing more.
    Deliver(3.0);
    EXPECT_EQ(QueuedDataReady(form->Handle()), 0);
    // Handling one lets the next delivery post again.
    SendMessageW(form->Handle(), WM_DATAREADY, 0, 0);
    Deliver(4.0);
    EXPECT_EQ(QueuedDataReady(form->Handle()), 1);
    std::lock_guard lock(DataMutex);
    // Values are stored by the callback itself, before the last posted message has been handled.
    EXPECT_EQ(Channels[127].Latest, 4.0);
}

TEST_F(MainWindowTest, ClickingRunStartsAndStopsWithTheEditBoxLocked)
{
    // Set before the click, because the start call happens inside it. The answer 7 comes back as
    // the error line checked below.
    RecordingZav::Answers().Start = 7;
    const HDC dc = GetDC(form->Handle());
    // Taken while the box is still enabled, to be compared once Run has been cleared again.
    const HBRUSH ownLook = EditBrush(dc);
    Click();
    EXPECT_TRUE(Ticked());
    // The first call sends the fixed threshold and the second the edit box's value. The box holds
    // .018 here, so the fixed 0.018 looks the same; the test with text that is no number tells
    // them apart.
    EXPECT_EQ(CalledFunctions(), (std::vector<std::string>{"Zav_ConfigureBreakDetect", "Zav_ConfigureBreakDetect",
                                                           "Zav_StartAcquisition"}));
    EXPECT_EQ(RecordingZav::Calls()[0].First, 0.018);
    EXPECT_EQ(TextOf(form->ErrLabel), L"Error 7\r\n");
    EXPECT_FALSE(IsWindowEnabled(form->BreakDetectEdit));
    // GetSysColorBrush returns the system's shared brush for a colour, so comparing handles is
    // enough.
    EXPECT_EQ(EditBrush(dc), GetSysColorBrush(COLOR_BTNFACE)) << "the panel's colour";
    // The brush covers only the area around the text; the text's own background comes from the DC,
    // so the handler must set that as well.
    EXPECT_EQ(GetBkColor(dc), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(SendMessageW(form->BreakDetectEdit, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(form->Font()));

    // Forgets the start sequence, so that the list below holds only what the second click causes.
    RecordingZav::Calls().clear();
    Click();
    EXPECT_FALSE(Ticked());
    EXPECT_EQ(CalledFunctions(), (std::vector<std::string>{"Zav_StopAcquisition"}));
    EXPECT_TRUE(IsWindowEnabled(form->BreakDetectEdit));
    EXPECT_EQ(EditBrush(dc), ownLook);
    // If both looks used the same brush, the checks on the locked and unlocked box would prove
    // nothing.
    EXPECT_NE(ownLook, GetSysColorBrush(COLOR_BTNFACE));
    EXPECT_EQ(TextOf(form->ErrLabel), L"");
    ReleaseDC(form->Handle(), dc);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainWindowTest, HealthLineFollowsRunAndShowsTheStream)
{
    EXPECT_EQ(TextOf(form->HealthLabel), L"");
    Click();
    EXPECT_NE(TextOf(form->HealthLabel).find(L"no block yet"), std::wstring::npos);
    Deliver(1.0);
    // Called directly, so the test need not wait for the line to be updated in the course of
    // running.
    form->Controller().UpdateHealth();
    // The spaces around the text keep "11 block" or "1 blocks" from matching.
    EXPECT_NE(TextOf(form->HealthLabel).find(L" 1 block "), std::wstring::npos) << TextOf(form->HealthLabel);
    Click();
    EXPECT_EQ(TextOf(form->HealthLabel), L"");
}

// The system's dialog with the suggested name; the health line shows the
// recording, and clearing Run completes the file and clears Record.
TEST_F(MainWindowTest, TickingRecordAsksForTheFileAndTheHealthLineShowsTheRecording)
{
    Click();
    // A name long enough for the line to overflow its band at design size.
    const std::wstring name = L"bench-7-overnight-drift-at-20-blocks-per-second.csv";
    TSaveDialogAnswer dialog{(scratch->Path() / name).wstring()};
    // The answer must be ready before the click: BM_CLICK returns only after the modal dialog has
    // closed.
    AnswerSaveDialog(dialog);
    SendMessageW(form->RecordCheck, BM_CLICK, 0, 0);
    ASSERT_TRUE(dialog.Shown);
    EXPECT_EQ(dialog.Name.substr(0, 4), L"zav-") << dialog.Name;
    EXPECT_EQ(SendMessageW(form->RecordCheck, BM_GETCHECK, 0, 0), BST_CHECKED);
    // The recording grows under the .partial name and gets its chosen name only on completion, so
    // an unfinished file can be told from a whole one.
    EXPECT_TRUE(std::filesystem::exists(scratch->Path() / (name + L".partial")));

    // Shortened in its middle: the dropped count stays in sight.
    Deliver(1.0);
    form->Controller().UpdateHealth();
    const std::wstring text = TextOf(form->HealthLabel);
    const std::wstring end = L".csv \u00B7 0.0 MB \u00B7 0 dropped";
    // Guards the unsigned subtraction below, which would wrap round for a shorter text.
    ASSERT_GE(text.size(), end.size());
    EXPECT_EQ(text.substr(text.size() - end.size()), end) << text;
    // The ellipsis shows that the line really was shortened and did not simply fit.
    EXPECT_NE(text.find(L'\u2026'), std::wstring::npos) << text;

    // Clearing Run ends the recording: the box is unticked and the .partial file has given way to
    // the final name.
    Click();
    EXPECT_NE(SendMessageW(form->RecordCheck, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_TRUE(std::filesystem::exists(scratch->Path() / name));
    EXPECT_FALSE(std::filesystem::exists(scratch->Path() / (name + L".partial")));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainWindowTest, AClickOnAChannelNumberOpensItsTrend)
{
    const HWND grid = form->ResultPaint.Handle();
    SendMessageW(grid, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(Channel17Number.X, Channel17Number.Y));
    // SendMessageW returns after the click has been handled, so the trend is already listed.
    EXPECT_EQ(form->Controller().OpenTrends(), std::vector<int>{17});
    const HWND trend = FindWindowW(nullptr, L"Channel 17 - Zav Testbed");
    ASSERT_NE(trend, nullptr);
    // The system destroys owned windows together with their owner, which the end of this test
    // relies on.
    EXPECT_EQ(GetWindow(trend, GW_OWNER), form->Handle());
    // A trace exists only while its trend is open; closing the window below must set the entry
    // back to null.
    EXPECT_NE(Traces[17], nullptr);
    SendMessageW(grid, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(Channel17Number.X, Channel17Number.Y));
    SendMessageW(grid, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(Channel17Value.X, Channel17Value.Y));
    // Neither a second click on the same number nor a click on a value opens another window.
    EXPECT_EQ(form->Controller().OpenTrends().size(), 1u);
    form->Controller().ShowTrend(100);
    ASSERT_EQ(form->Controller().OpenTrends().size(), 2u);

    DestroyWindow(trend);
    EXPECT_EQ(form->Controller().OpenTrends(), std::vector<int>{100});
    EXPECT_EQ(Traces[17], nullptr);
    // Looked up while the form is alive, so there is a handle to test after it has gone.
    const HWND other = FindWindowW(nullptr, L"Channel 100 - Zav Testbed");
    form.reset();  // the other closes with the main window
    EXPECT_FALSE(IsWindow(other));
    EXPECT_EQ(Traces[100], nullptr);
}

// The system's frame timer hands a refresh that waited for its frame
// boundary on to the pacing: without it the grid would stay as it was.
TEST_F(MainWindowTest, ARefreshWithinAFrameIsDrawnWhenTheFrameTimerGoesOff)
{
    // Channel 0's value cell, copied off the screen in one go.
    TDibSurface cell(29, 17);
    const HWND grid = form->ResultPaint.Handle();
    const auto picture = [&] {
        const HDC dc = GetDC(grid);
        // Copies from x = 29, where channel 0's value cell starts. One copy avoids mixing two
        // states of the window, as reading pixel by pixel could.
        BitBlt(cell.Dc(), 0, 0, 29, 17, dc, 29, 0, SRCCOPY);
        ReleaseDC(grid, dc);
        std::vector<std::uint32_t> pixels;
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 29; ++x) pixels.push_back(cell.At(x, y));
        return pixels;
    };
    const auto show = [](double Value) {
        std::lock_guard lock(DataMutex);
        Channels[0].Latest = Value;
    };
    // A refresh a whole frame after the last is drawn at once: the two
    // pictures to tell apart.
    const auto settled = [&](double Value) {
        show(Value);
        // Longer than a frame, so the refresh below is not held back. Pump then serves a frame
        // timer left over from earlier, before the new refresh is sent.
        Sleep(50);
        Pump();
        SendMessageW(form->Handle(), WM_DATAREADY, 0, 0);
        return picture();
    };
    const auto first = settled(111.0);
    const auto second = settled(222.0);
    // If both values looked alike, the rest of the test could not tell a waiting refresh from a
    // drawn one.
    ASSERT_NE(first, second);

    // A second refresh right after the first waits for the frame boundary;
    // a redraw that took longer than a frame lets it through at once, so
    // the machine gets a few tries.
    bool waiting = false;
    for (int attempt = 0; attempt < 20 && !waiting; ++attempt) {
        settled(111.0);
        show(222.0);
        SendMessageW(form->Handle(), WM_DATAREADY, 0, 0);
        // Still showing 111 after a refresh for 222 means the refresh was held back, which is the
        // state the test needs.
        waiting = picture() == first;
    }
    ASSERT_TRUE(waiting) << "every redraw took longer than a frame";
    // The frame timer is the only thing left to draw it.
    bool drawn = false;
    // Waits up to 400 * 5 ms, about two seconds, and stops as soon as 222 appears. No WM_DATAREADY
    // is sent here, so the drawing has to come from the refresh that was held back.
    for (int turn = 0; turn < 400 && !drawn; ++turn) {
        Sleep(5);
        Pump();
        drawn = picture() == second;
    }
    EXPECT_TRUE(drawn);
}

TEST_F(MainWindowTest, TextThatIsNoNumberIsClearedAndOnlyTheFixedThresholdSent)
{
    // The separator is a point here, so a comma makes this text no number.
    SetWindowTextW(form->BreakDetectEdit, L"0,5");
    Click();
    EXPECT_EQ(TextOf(form->BreakDetectEdit), L"");
    // A plain start makes three calls. The one for the edit box's value is left out, while the
    // fixed threshold is still sent.
    ASSERT_EQ(RecordingZav::Calls().size(), 2u);
    EXPECT_EQ(RecordingZav::Calls()[0].First, 0.018);
}

class KeyTest : public MainWindowTest, public ::testing::WithParamInterface<TKeyCase> {};

TEST_P(KeyTest, AcceleratorsAndBareLetters)
{
    const TKeyCase &c = GetParam();
    // Run is set before the focus, since running locks the edit box and a disabled window cannot
    // take the focus.
    if (c.Running) Click();
    SetFocus(c.FocusInEdit ? form->BreakDetectEdit : form->TestCheck);
    const bool before = Ticked();
    const wchar_t key = static_cast<wchar_t>(c.Shift ? std::toupper(c.Key) : c.Key);
    // Built by hand and given straight to PreTranslateMessage. Windows reports a character typed
    // with Alt as WM_SYSCHAR and any other as WM_CHAR.
    const MSG message{GetFocus(), c.Alt ? WM_SYSCHAR : WM_CHAR, key, 0, 0, {}};
    TSaveDialogAnswer dialog;
    if (c.AsksRecord) AnswerSaveDialog(dialog);
    // The window's own letters, unless typed into the edit box without Alt.
    const bool handled = (c.Key == 'r' || c.Key == 'b' || c.Key == 'c') && (c.Alt || !c.FocusInEdit);
    EXPECT_EQ(form->PreTranslateMessage(message), handled);
    // Drops an answer that was not used, before the local dialog goes out of scope.
    PendingAnswer = nullptr;
    EXPECT_EQ(Ticked(), c.Toggles ? !before : before);
    EXPECT_EQ(dialog.Shown, c.AsksRecord);
    // The default answer cancels the dialog, so Record must end up clear in every case, even where
    // the key asked for a recording.
    EXPECT_NE(SendMessageW(form->RecordCheck, BM_GETCHECK, 0, 0), BST_CHECKED) << "cancelled";
    EXPECT_EQ(GetFocus(), c.FocusInEditAfter ? form->BreakDetectEdit
                          : c.AsksRecord     ? form->RecordCheck
                                             : form->TestCheck);
    if (c.Toggles) {
        // Only the last call is compared, because a start is preceded by the threshold calls.
        EXPECT_EQ(RecordingZav::Calls().back().Function, before ? "Zav_StopAcquisition" : "Zav_StartAcquisition");
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyTest, ::testing::ValuesIn(KeyCases),
                         [](const ::testing::TestParamInfo<TKeyCase> &Info) { return CaseName(Info.param.Name); });

TEST_F(MainWindowTest, EveryPressTogglesAtOnce)
{
    // Seven quick presses from the queue, as the message loop sees them.
    for (int i = 0; i < 7; ++i) PostMessageW(form->TestCheck, WM_SYSCHAR, L'r', 0);
    Pump();
    // Seven is odd, so Run ends up ticked.
    EXPECT_TRUE(Ticked());
    std::vector<std::string> expected;
    for (int i = 0; i < 7; ++i) {
        // Presses 0, 2, 4 and 6 start and 1, 3 and 5 stop: 4 * 3 + 3 = 15 calls. A press swallowed
        // as a repeat or a double click would shorten the list.
        if (i % 2 == 0)
            expected.insert(expected.end(), {"Zav_ConfigureBreakDetect", "Zav_ConfigureBreakDetect",
                                             "Zav_StartAcquisition"});
        else
            expected.push_back("Zav_StopAcquisition");
    }
    EXPECT_EQ(CalledFunctions(), expected);
}

TEST_F(MainWindowTest, UnopenableConfigTxtGoesToTheErrorBox)
{
    // Share mode 0 makes any other attempt to open the file fail for as long as this handle is
    // open.
    const HANDLE held = CreateFileW(L"Config.txt", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    SetWindowTextW(form->BreakDetectEdit, L"2");
    Click();
    // The file is let go before the checks, so a failing one does not leave it locked.
    CloseHandle(held);
    EXPECT_EQ(boxes, (std::vector<std::string>{"Cannot open file Config.txt"}));
    // The failure comes after the fixed threshold and ends the sequence there: neither the box's
    // value nor the start call follows, yet Run stays ticked and the edit box locked.
    EXPECT_EQ(CalledFunctions(), (std::vector<std::string>{"Zav_ConfigureBreakDetect"}));
    EXPECT_TRUE(Ticked());
    EXPECT_FALSE(IsWindowEnabled(form->BreakDetectEdit));
}

TEST_F(MainWindowTest, CloseEndsTheLoopAndDestructionStopsTheLibrary)
{
    // A steady stream of deliveries does not hold the close back.
    std::atomic<bool> stop{false};
    std::thread library([&] {
        std::vector<double> block(ChannelCount, 1.0);
        while (!stop) {
            DataCallback(block.data(), static_cast<uint32_t>(block.size() * sizeof(double)));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // Posted, so the close has to get its turn in the loop among the WM_DATAREADY messages.
    PostMessageW(form->Handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(RunMessageLoop(*form), 0);
    EXPECT_TRUE(form->CloseRequested());
    EXPECT_TRUE(IsWindow(form->Handle())) << "the window goes only after the loop";

    // Runs inside the stop call that the form's destruction makes. Joining here means no callback
    // is running once that call returns, and a std::thread still joinable when destroyed would end
    // the program.
    RecordingZav::Answers().OnStop = [&] {
        stop = true;
        library.join();
    };
    // The handle is kept because the form can no longer be asked for it after the reset.
    const HWND window = form->Handle();
    form.reset();
    EXPECT_FALSE(IsWindow(window));
    // Run was not ticked in this test, so the stop call comes from the destruction alone.
    EXPECT_EQ(CalledFunctions(), (std::vector<std::string>{"Zav_StopAcquisition"}));

    // A straggler after the window has gone touches nothing.
    std::vector<double> block(ChannelCount, 9.0);
    DataCallback(block.data(), static_cast<uint32_t>(block.size() * sizeof(double)));
    MSG message;
    // A null window covers all windows of this thread and messages posted to the thread itself, so
    // a WM_DATAREADY without a window would be found too.
    EXPECT_FALSE(PeekMessageW(&message, nullptr, WM_DATAREADY, WM_DATAREADY, PM_NOREMOVE));
    std::lock_guard lock(DataMutex);
    // The stream delivered only 1.0, so a 9.0 could have come only from the late call.
    EXPECT_NE(Channels[0].Latest, 9.0);
}

} // namespace
