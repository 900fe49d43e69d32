// The check window of the Win32 shell on the recording library double,
// driven with the keys and clicks of an operator: opened from the main
// window, a check started on delivered blocks, the failing channel found in
// the grid, the report saved, and the check cut short. Needs a display (run
// by with_xvfb.sh).
#include "win32/CheckWindow.h"
#include "state/ChannelTable.h"
#include "state/ChannelTrace.h"
#include "acquisition/Delivery.h"
#include "win32/Dpi.h"
#include "win32/ErrorBox.h"
#include "window/FormLayout.h"
#include "win32/GdiCanvas.h"
#include "win32/MainUnit.h"
#include "tests/support/RecordingZav.h"
#include "tests/support/ScopedDecimalSeparator.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/win32/Win32TestSupport.h"
#include "tests/win32/WindowDriving.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr wchar_t CheckCaption[] = L"Check - Zav Testbed";
constexpr int BadChannel = 37;

// Every channel reads 1; BadChannel reads Bad.
void Deliver(double Bad)
{
    std::vector<double> block(ChannelCount, 1.0);
    block[BadChannel] = Bad;
    std::thread library([&] { DataCallback(block.data(), static_cast<uint32_t>(block.size() * sizeof(double))); });
    library.join();
}

BOOL CALLBACK CountCheckWindows(HWND Window, LPARAM Count)
{
    if (IsWindowVisible(Window) && TextOf(Window) == CheckCaption) ++*reinterpret_cast<int *>(Count);
    return TRUE;
}

int CheckWindowCount()
{
    int count = 0;
    EnumThreadWindows(GetCurrentThreadId(), CountCheckWindows, reinterpret_cast<LPARAM>(&count));
    return count;
}

// The middle of Channel's row in a grid of Width x Height.
POINT PointOfChannel(int Channel, int Width, int Height)
{
    long sumX = 0, sumY = 0, count = 0;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            if (CheckChannelAtPoint(x, y, Width, Height) == Channel) sumX += x, sumY += y, ++count;
    return count ? POINT{sumX / count, sumY / count} : POINT{-1, -1};
}

class CheckWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scratch.emplace("zav-win32-check-");
        separator.emplace('.');
        RecordingZav::Reset();
        Errors.clear();
        boxes.clear();
        SetErrorPresenter([this](const std::string &Message) { boxes.push_back(Message); });
        form = std::make_unique<TMainForm>();
        form->Show();
        Pump();
    }
    void TearDown() override
    {
        form.reset();
        Pump();
        SetErrorPresenter(nullptr);
        Errors.clear();
        separator.reset();
        scratch.reset();
    }

    // A key as the message loop gets it, on the control with the focus.
    void Press(wchar_t Key, bool Alt)
    {
        PostMessageW(GetFocus(), Alt ? WM_SYSCHAR : WM_CHAR, Key, 0);
        Pump();
    }
    void Limits(const std::string &Text) { std::ofstream(scratch->Path() / "Limits.csv") << Text; }
    void TickRun() { SendMessageW(form->TestCheck, BM_CLICK, 0, 0); }
    HWND Check() const { return FindWindowW(nullptr, CheckCaption); }
    HWND Item(int Id) const { return GetDlgItem(Check(), Id); }
    TCheckWindowControl &Control() { return form->Controller().CheckWindow(); }
    // The colours the window gives a static control.
    COLORREF TextColourOf(int Id, COLORREF *Background = nullptr)
    {
        const HDC dc = GetDC(Check());
        SendMessageW(Check(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(Item(Id)));
        const COLORREF text = GetTextColor(dc);
        if (Background) *Background = GetBkColor(dc);
        ReleaseDC(Check(), dc);
        return text;
    }
    // The refresh of the main window, which also refreshes the check once
    // its interval since the last has passed.
    void Refresh()
    {
        Sleep(static_cast<DWORD>(TCheckWindowControl::RefreshInterval.count()) + 50);
        SendMessageW(form->Handle(), WM_DATAREADY, 0, 0);
    }

    std::optional<TScratchDirectory> scratch;
    std::optional<TScopedDecimalSeparator> separator;
    std::vector<std::string> boxes;
    std::unique_ptr<TMainForm> form;
};

// The button beside Record opens one window, placed from the shared layout;
// a second press raises it; Tab and the accelerators work inside it; closed
// and opened again it starts afresh.
TEST_F(CheckWindowTest, OpensOnceByKeyAndAgainAfresh)
{
    EXPECT_EQ(TextOf(form->CheckButton), L"Chec&k...");
    EXPECT_EQ(GetParent(form->CheckButton), form->Panel1);
    RECT formClient{};
    GetClientRect(form->Handle(), &formClient);
    EXPECT_EQ(PlaceOf(form->CheckButton), LayOutMainForm(formClient.right, formClient.bottom, form->Dpi()).CheckButton);

    Press(L'k', true);
    const HWND check = Check();
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(GetWindow(check, GW_OWNER), form->Handle());
    EXPECT_EQ(GetActiveWindow(), check);
    EXPECT_EQ(CheckWindowCount(), 1);

    // Every control where the layout puts it at the window's resolution
    // (a list's window also holds its dropped-down part).
    RECT client{};
    GetClientRect(check, &client);
    const TCheckLayout layout = LayOutCheckWindow(client.right, client.bottom, WindowDpi(check));
    const struct {
        int Id;
        TRect TCheckLayout::*Place;
    } places[] = {
        {CheckLimitsLabelId, &TCheckLayout::LimitsLabel},   {CheckLimitsNameId, &TCheckLayout::LimitsName},
        {CheckChooseLimitsId, &TCheckLayout::ChooseLimits}, {CheckLimitsErrorId, &TCheckLayout::LimitsError},
        {CheckDurationLabelId, &TCheckLayout::DurationLabel}, {CheckDurationEditId, &TCheckLayout::DurationEdit},
        {CheckUntilStoppedId, &TCheckLayout::UntilStopped}, {CheckStartId, &TCheckLayout::Start},
        {CheckStopId, &TCheckLayout::Stop},                 {CheckStatisticLabelId, &TCheckLayout::StatisticLabel},
        {CheckElapsedId, &TCheckLayout::Elapsed},           {CheckSaveReportId, &TCheckLayout::SaveReport},
        {CheckVerdictId, &TCheckLayout::Verdict},           {CheckGridId, &TCheckLayout::Grid},
        {CheckDetailId, &TCheckLayout::Detail},
    };
    for (const auto &place : places) EXPECT_EQ(PlaceOf(Item(place.Id)), layout.*place.Place) << place.Id;
    EXPECT_EQ(PlaceOf(Item(CheckStatisticId)).Top, layout.Statistic.Top);
    EXPECT_EQ(PlaceOf(Item(CheckStatisticId)).Left, layout.Statistic.Left);
    EXPECT_EQ(SendMessageW(Item(CheckStatisticId), CB_GETCOUNT, 0, 0), static_cast<LRESULT>(std::size(ShownStatistics)));
    EXPECT_EQ(SendMessageW(Item(CheckMainsId), CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(SendMessageW(Item(CheckBuiltinId), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessageW(Item(CheckReferenceId), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(TextOf(Item(CheckDurationEditId)), L"10");

    // No Limits.csv yet: its error line in the alarm colour; Run is clear,
    // so nothing can start.
    EXPECT_NE(TextOf(Item(CheckLimitsErrorId)).find(L"Limits.csv"), std::wstring::npos);
    EXPECT_EQ(TextColourOf(CheckLimitsErrorId), ToColorRef(AlarmColour));
    EXPECT_FALSE(IsWindowEnabled(Item(CheckStartId)));
    EXPECT_FALSE(IsWindowEnabled(Item(CheckStopId)));
    EXPECT_FALSE(IsWindowEnabled(Item(CheckSaveReportId)));
    EXPECT_EQ(TextOf(Item(CheckVerdictId)), L"Tick Run in the main window to start a check.");

    // Inside the window: Tab moves on, Alt+U ticks the box and the
    // duration gives way, Alt+H reaches the list.
    SetFocus(Item(CheckChooseLimitsId));
    for (const int next : {CheckMainsId, CheckBuiltinId, CheckReferenceId, CheckDurationEditId}) {
        PostMessageW(GetFocus(), WM_KEYDOWN, VK_TAB, 0);
        Pump();
        EXPECT_EQ(GetFocus(), Item(next)) << next;
    }
    SetWindowTextW(Item(CheckDurationEditId), L"5");
    Press(L'u', true);
    EXPECT_EQ(SendMessageW(Item(CheckUntilStoppedId), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_FALSE(IsWindowEnabled(Item(CheckDurationEditId)));
    Press(L'h', true);
    EXPECT_EQ(GetFocus(), Item(CheckStatisticId));

    // Another limits file through the system's open dialog: its own error.
    std::ofstream(scratch->Path() / "Other.csv") << "7,sdt,,1\n";
    TSaveDialogAnswer open{(scratch->Path() / L"Other.csv").wstring()};
    AnswerSaveDialog(open);
    Press(L'c', true);
    PendingAnswer = nullptr;
    ASSERT_TRUE(open.Shown);
    EXPECT_EQ(open.Name, L"Limits.csv");
    EXPECT_EQ(std::filesystem::path(TextOf(Item(CheckLimitsNameId))).filename(), L"Other.csv");
    EXPECT_NE(TextOf(Item(CheckLimitsErrorId)).find(L"Other.csv"), std::wstring::npos);
    EXPECT_NE(TextOf(Item(CheckLimitsErrorId)).find(L"sdt"), std::wstring::npos);

    // K alone on the main window's Run box raises the one window.
    SetActiveWindow(form->Handle());
    SetFocus(form->TestCheck);
    Press(L'k', false);
    EXPECT_EQ(CheckWindowCount(), 1);
    EXPECT_EQ(Check(), check);
    EXPECT_EQ(GetActiveWindow(), check);

    // Closed by the user and opened with the button: a fresh window.
    SendMessageW(check, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(check));
    EXPECT_FALSE(Control().IsOpen());
    SendMessageW(form->CheckButton, BM_CLICK, 0, 0);
    ASSERT_NE(Check(), nullptr);
    EXPECT_EQ(TextOf(Item(CheckDurationEditId)), L"10");
    EXPECT_NE(SendMessageW(Item(CheckUntilStoppedId), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_TRUE(boxes.empty());
}

// Run ticked, a check until stopped: the bad channel turns to the fail
// colour as the blocks come, its numbers and broken rule on a click, its
// trend on a double click; stopped, the verdict fails and the report's three
// files are saved under the name typed into the system's dialog.
TEST_F(CheckWindowTest, FindsTheFailingChannelAndSavesTheReport)
{
    Limits("channels,statistic,min,max\n*,mean,-10,10\n");
    TickRun();
    SendMessageW(form->CheckButton, BM_CLICK, 0, 0);
    ASSERT_NE(Check(), nullptr);
    EXPECT_EQ(TextOf(Item(CheckLimitsErrorId)), L"");
    EXPECT_TRUE(IsWindowEnabled(Item(CheckStartId)));
    EXPECT_EQ(GetFocus(), Item(CheckSerialId)) << "ready for the device's serial";

    Press(L'u', true);
    Press(L's', true);
    ASSERT_TRUE(Control().Checking());
    EXPECT_FALSE(IsWindowEnabled(Item(CheckStartId)));
    EXPECT_TRUE(IsWindowEnabled(Item(CheckStopId)));
    EXPECT_FALSE(IsWindowEnabled(Item(CheckChooseLimitsId)));
    EXPECT_EQ(GetFocus(), Item(CheckStopId)) << "the focus left the disabled button";
    for (int i = 0; i < 3; ++i) Deliver(50.0);
    Refresh();
    EXPECT_EQ(TextOf(Item(CheckVerdictId)), L"Checking: 1 channel failing");
    EXPECT_NE(TextOf(Item(CheckElapsedId)).find(L"until stopped"), std::wstring::npos);

    // The grid is painted in its own time, the bad channel in the fail
    // colour and the others in the pass colour.
    const HWND grid = Item(CheckGridId);
    RECT size{};
    GetClientRect(grid, &size);
    UpdateWindow(grid);
    TDibSurface picture(size.right, size.bottom);
    const HDC gridDc = GetDC(grid);
    BitBlt(picture.Dc(), 0, 0, size.right, size.bottom, gridDc, 0, 0, SRCCOPY);
    ReleaseDC(grid, gridDc);
    // The share of the channel's row in Colour: its background, less the
    // text.
    const auto share = [&](int Channel, COLORREF Colour) {
        int in = 0, all = 0;
        for (int y = 0; y < size.bottom; ++y)
            for (int x = 0; x < size.right; ++x)
                if (CheckChannelAtPoint(x, y, size.right, size.bottom) == Channel) {
                    ++all;
                    in += picture.At(x, y) == TDibSurface::Pixel(Colour);
                }
        return all ? static_cast<double>(in) / all : 0.0;
    };
    EXPECT_EQ(Control().Cells()[BadChannel].Mark, TCellMark::Fail);
    EXPECT_GT(share(BadChannel, ToColorRef(FailColour)), 0.5);
    EXPECT_GT(share(BadChannel + 1, ToColorRef(PassColour)), 0.5);

    Press(L't', true);
    EXPECT_FALSE(Control().Checking());
    EXPECT_EQ(TextOf(Item(CheckVerdictId)), L"FAIL: 1 channel failing");
    COLORREF background = 0;
    EXPECT_EQ(TextColourOf(CheckVerdictId, &background), ToColorRef(MarkedText));
    EXPECT_EQ(background, ToColorRef(FailColour));

    const POINT bad = PointOfChannel(BadChannel, size.right, size.bottom);
    SendMessageW(grid, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(bad.x, bad.y));
    const std::wstring detail = TextOf(Item(CheckDetailId));
    EXPECT_EQ(detail.rfind(L"Channel 37: fail", 0), 0u) << detail;
    EXPECT_NE(detail.find(L"\r\nBroke:"), std::wstring::npos) << detail;
    SendMessageW(grid, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(bad.x, bad.y));
    EXPECT_NE(FindWindowW(nullptr, L"Channel 37 - Zav Testbed"), nullptr);
    EXPECT_EQ(form->Controller().OpenTrends(), std::vector<int>{BadChannel});

    // Another statistic in the grid, picked with the arrow keys: the
    // missing blocks, a count.
    const HWND list = Item(CheckStatisticId);
    SetFocus(list);
    for (int i = 0; i < 3; ++i) {
        PostMessageW(list, WM_KEYDOWN, VK_DOWN, 0);
        Pump();
    }
    EXPECT_EQ(SendMessageW(list, CB_GETCURSEL, 0, 0), 3);
    EXPECT_EQ(Control().Cells()[0].Text, "0");

    SetActiveWindow(Check());
    SetFocus(Item(CheckSaveReportId));
    TSaveDialogAnswer dialog{(scratch->Path() / L"bench-7.html").wstring()};
    AnswerSaveDialog(dialog);
    Press(L'r', true);
    PendingAnswer = nullptr;
    ASSERT_TRUE(dialog.Shown);
    EXPECT_EQ(dialog.Name.rfind(L"check-", 0), 0u) << dialog.Name;
    for (const char *extension : {".html", ".csv", ".json"})
        EXPECT_TRUE(std::filesystem::exists(scratch->Path() / (std::string("bench-7") + extension))) << extension;
    EXPECT_TRUE(boxes.empty());

    // A report that cannot be written: one box, and the result stays to be
    // saved elsewhere.
    std::filesystem::create_directory(scratch->Path() / "held.csv");
    TSaveDialogAnswer again{(scratch->Path() / L"held.html").wstring()};
    AnswerSaveDialog(again);
    SetActiveWindow(Check());
    SetFocus(Item(CheckSaveReportId));
    Press(L'r', true);
    PendingAnswer = nullptr;
    ASSERT_TRUE(again.Shown);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("held"), std::string::npos) << boxes[0];
    EXPECT_TRUE(IsWindowEnabled(Item(CheckSaveReportId)));
    EXPECT_EQ(TextOf(Item(CheckVerdictId)), L"FAIL: 1 channel failing");
}

// A timed check ends by itself on the window's timer; clearing Run cuts the
// next one short; the main window's closing takes the check window along.
TEST_F(CheckWindowTest, EndsOnTimeAndIncompleteWhenRunIsCleared)
{
    Limits("*,mean,-10,10\n");
    TickRun();
    Press(L'k', true);
    ASSERT_NE(Check(), nullptr);
    SetFocus(Item(CheckDurationEditId));
    SetWindowTextW(Item(CheckDurationEditId), L"0.3");
    Press(L's', true);
    ASSERT_TRUE(Control().Checking());
    Deliver(1.0);
    Refresh();
    for (int turn = 0; turn < 300 && Control().Checking(); ++turn) {
        Sleep(10);
        Pump();
    }
    EXPECT_FALSE(Control().Checking());
    EXPECT_EQ(TextOf(Item(CheckVerdictId)), L"PASS");
    COLORREF background = 0;
    TextColourOf(CheckVerdictId, &background);
    EXPECT_EQ(background, ToColorRef(PassColour));
    EXPECT_TRUE(IsWindowEnabled(Item(CheckSaveReportId)));

    SetWindowTextW(Item(CheckDurationEditId), L"10");
    SetFocus(Item(CheckStartId));
    Press(L's', true);
    ASSERT_TRUE(Control().Checking());
    TickRun();
    EXPECT_FALSE(Control().Checking());
    EXPECT_EQ(TextOf(Item(CheckVerdictId)).rfind(L"INCOMPLETE (run stopped)", 0), 0u) << TextOf(Item(CheckVerdictId));
    EXPECT_FALSE(IsWindowEnabled(Item(CheckStartId)));

    const HWND check = Check();
    form.reset();
    EXPECT_FALSE(IsWindow(check));
    EXPECT_TRUE(boxes.empty());
}

// A barcode scanner at the bench: the focus is in the Serial box as the
// window opens, the number and Enter tick Run and start the check; stopped,
// it is kept and the box is empty and focused for the next device. The new
// boxes follow Save report in the tab order.
TEST_F(CheckWindowTest, ANumberAndEnterInTheSerialCheckADeviceAndKeepIt)
{
    Limits("channels,statistic,min,max\n*,mean,-10,10\n");
    Press(L'k', true);
    ASSERT_NE(Check(), nullptr);
    EXPECT_EQ(GetFocus(), Item(CheckSerialId));
    EXPECT_EQ(TextOf(Item(CheckResultsId)), L"results");
    EXPECT_EQ(TextOf(Item(CheckStationId)).rfind(L"Station: ", 0), 0u);
    // From the statistic's list past the disabled Save report.
    SetFocus(Item(CheckStatisticId));
    for (const int next : {CheckSerialId, CheckPartId, CheckOperatorId, CheckResultsId}) {
        PostMessageW(GetFocus(), WM_KEYDOWN, VK_TAB, 0);
        Pump();
        EXPECT_EQ(GetFocus(), Item(next)) << next;
    }
    SetWindowTextW(Item(CheckPartId), L"ZA-128");
    SetFocus(Item(CheckSerialId));
    for (const wchar_t c : std::wstring(L"SN-9")) PostMessageW(GetFocus(), WM_CHAR, c, 0);
    Pump();
    ASSERT_EQ(TextOf(Item(CheckSerialId)), L"SN-9");
    ASSERT_NE(SendMessageW(form->TestCheck, BM_GETCHECK, 0, 0), BST_CHECKED);
    PostMessageW(GetFocus(), WM_KEYDOWN, VK_RETURN, 0);
    Pump();
    EXPECT_EQ(SendMessageW(form->TestCheck, BM_GETCHECK, 0, 0), BST_CHECKED) << "Run ticked by Enter";
    ASSERT_TRUE(Control().Checking());
    EXPECT_FALSE(IsWindowEnabled(Item(CheckSerialId))) << "the identity holds while the check runs";
    Deliver(1.0);
    Press(L't', true);
    ASSERT_FALSE(Control().Checking());
    EXPECT_EQ(TextOf(Item(CheckStatusId)), L"Kept in results");
    EXPECT_EQ(TextOf(Item(CheckSerialId)), L"") << "ready for the next scan";
    EXPECT_EQ(GetFocus(), Item(CheckSerialId));
    EXPECT_EQ(TextOf(Item(CheckPartId)), L"ZA-128");
    bool kept = false;
    for (const auto &entry : std::filesystem::directory_iterator(scratch->Path() / "results"))
        kept = kept || entry.path().filename().string().starts_with("check-SN-9-");
    EXPECT_TRUE(kept);
    EXPECT_TRUE(boxes.empty());
}

// A folder that cannot be made: the line in the window in the alarm colour,
// and the error box.
TEST_F(CheckWindowTest, ACheckNotKeptSaysSoTwice)
{
    Limits("channels,statistic,min,max\n*,mean,-10,10\n");
    std::ofstream(scratch->Path() / "occupied") << "a file where the results' folder would go";
    TickRun();
    Press(L'k', true);
    ASSERT_NE(Check(), nullptr);
    SetWindowTextW(Item(CheckResultsId), L"occupied\\results");
    Press(L'u', true);
    Press(L's', true);
    ASSERT_TRUE(Control().Checking());
    Press(L't', true);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Not kept: ", 0), 0u) << boxes[0];
    EXPECT_EQ(TextOf(Item(CheckStatusId)).rfind(L"Not kept: ", 0), 0u);
    EXPECT_EQ(TextColourOf(CheckStatusId), ToColorRef(AlarmColour));
}

} // namespace
