// The window moved to a screen of another resolution (WM_DPICHANGED): it
// takes the rectangle the system suggests, and its font and the form's
// rectangles follow the new resolution.
#include "win32/CheckWindow.h"
#include "window/FormLayout.h"
#include "win32/MainUnit.h"
#include "tests/support/RecordingZav.h"
#include "tests/win32/Win32TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Rectangle of Window in its parent's client coordinates.
TRect PlaceOf(HWND Window)
{
    RECT r{};
    GetWindowRect(Window, &r);
    MapWindowPoints(HWND_DESKTOP, GetParent(Window), reinterpret_cast<POINT *>(&r), 2);
    return {r.left, r.top, r.right, r.bottom};
}

int FontHeightOf(HWND Control)
{
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(Control, WM_GETFONT, 0, 0)), sizeof font, &font);
    return font.lfHeight;
}

TEST(DpiChangeTest, FormIsReLaidAtTheNewResolutionInTheSuggestedRectangle)
{
    RecordingZav::Reset();
    TMainForm form;
    form.Show();
    constexpr int dpi = 144;
    RECT suggested{40, 30, 40 + 900, 30 + 700};
    SendMessageW(form.Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));

    RECT outer{};
    GetWindowRect(form.Handle(), &outer);
    EXPECT_EQ((TRect{outer.left, outer.top, outer.right, outer.bottom}), (TRect{40, 30, 940, 730}));
    EXPECT_EQ(form.Dpi(), dpi);

    RECT client{};
    GetClientRect(form.Handle(), &client);
    const TFormLayout layout = LayOutMainForm(client.right, client.bottom, dpi);
    EXPECT_EQ(PlaceOf(form.Panel1), layout.Panel1);
    EXPECT_EQ(PlaceOf(form.ResultPaint.Handle()), layout.ResultPaint);
    EXPECT_EQ(PlaceOf(form.ErrLabel), layout.ErrLabel);
    EXPECT_EQ(PlaceOf(form.Label1), layout.Label1);
    EXPECT_EQ(PlaceOf(form.TestCheck), layout.TestCheck);
    EXPECT_EQ(PlaceOf(form.BreakDetectEdit), layout.BreakDetectEdit);
    EXPECT_EQ(PlaceOf(form.CheckButton), layout.CheckButton);

    // 8 points at 144 pixels per inch, in every control and for the label
    // the form draws itself.
    for (const HWND control : {form.TestCheck, form.BreakDetectEdit, form.ErrLabel, form.HealthLabel, form.CheckButton})
        EXPECT_EQ(FontHeightOf(control), -16);
    LOGFONTW font{};
    GetObjectW(form.Font(), sizeof font, &font);
    EXPECT_EQ(font.lfHeight, -16);
    EXPECT_STREQ(font.lfFaceName, L"MS Sans Serif");
}

// The check window follows its own screen's resolution, as the main window
// does.
TEST(DpiChangeTest, CheckWindowIsReLaidAtTheNewResolution)
{
    RecordingZav::Reset();
    TMainForm form;
    form.Show();
    form.Controller().CheckClick();
    const HWND check = FindWindowW(nullptr, L"Check - Zav Testbed");
    ASSERT_NE(check, nullptr);
    constexpr int dpi = 144;
    RECT suggested{60, 20, 60 + 860, 20 + 740};
    SendMessageW(check, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));

    RECT outer{};
    GetWindowRect(check, &outer);
    EXPECT_EQ((TRect{outer.left, outer.top, outer.right, outer.bottom}), (TRect{60, 20, 920, 760}));
    RECT client{};
    GetClientRect(check, &client);
    const TCheckLayout layout = LayOutCheckWindow(client.right, client.bottom, dpi);
    EXPECT_EQ(PlaceOf(GetDlgItem(check, CheckStartId)), layout.Start);
    EXPECT_EQ(PlaceOf(GetDlgItem(check, CheckSaveReportId)), layout.SaveReport);
    EXPECT_EQ(PlaceOf(GetDlgItem(check, CheckVerdictId)), layout.Verdict);
    EXPECT_EQ(PlaceOf(GetDlgItem(check, CheckGridId)), layout.Grid);
    EXPECT_EQ(PlaceOf(GetDlgItem(check, CheckDetailId)), layout.Detail);
    for (const int id : {CheckLimitsNameId, CheckDurationEditId, CheckStartId, CheckStatisticId, CheckVerdictId})
        EXPECT_EQ(FontHeightOf(GetDlgItem(check, id)), -16) << id;
}

} // namespace
