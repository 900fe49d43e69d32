/*
 * Finds the resolution for a window or a device context and makes window fonts to match it.
 * WindowDpi asks the system per window and falls back to the screen's resolution; DcDpi goes
 * through WindowDpi when the context belongs to a window. ChangeWindowDpi builds its font with
 * CreateWindowFont, and the caller must keep the handle it returns, since the old one may be
 * deleted by then.
 */
#include "win32/Dpi.h"

#include "win32/GdiCanvas.h"
#include "win32/WideText.h"

namespace {

using GetDpiForWindowFunction = UINT(WINAPI *)(HWND);

// Looked up once: older systems than Windows 10 version 1607 lack it, and a
// direct import would stop the program from starting there.
GetDpiForWindowFunction GetDpiForWindowOfSystem()
{
    // A failed lookup is kept as null too, so callers must test the pointer before each use.
    static const auto function = [] {
        const HMODULE user32 = GetModuleHandleW(L"user32.dll");
        return user32 ? reinterpret_cast<GetDpiForWindowFunction>(
                            reinterpret_cast<void (*)()>(GetProcAddress(user32, "GetDpiForWindow")))
                      : nullptr;
    }();
    return function;
}

int SystemDpi()
{
    int dpi = 96;
    if (const HDC screen = GetDC(nullptr)) {
        dpi = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
    }
    return dpi;
}

BOOL CALLBACK SetFontOfControl(HWND Control, LPARAM Font)
{
    SendMessageW(Control, WM_SETFONT, static_cast<WPARAM>(Font), TRUE);
    // TRUE keeps the enumeration going to the next control.
    return TRUE;
}

} // namespace

int WindowDpi(HWND Window)
{
    // A null Window, or a zero answer for an invalid one, ends at the system's resolution.
    if (const auto getDpi = GetDpiForWindowOfSystem(); getDpi && Window)
        if (const UINT dpi = getDpi(Window)) return static_cast<int>(dpi);
    return SystemDpi();
}

int DcDpi(HDC Dc)
{
    if (const HWND window = WindowFromDC(Dc)) return WindowDpi(window);
    return GetDeviceCaps(Dc, LOGPIXELSY);
}

HFONT CreateWindowFont(const TFont &Font, int Dpi)
{
    const std::wstring face = Font.Families.empty() ? std::wstring() : Widen(Font.Families.front());
    return CreateFontW(FontHeight(Font, Dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                       face.c_str());
}

HFONT ChangeWindowDpi(HWND Window, HFONT OldFont, const TFont &Font, int Dpi, const RECT &Suggested)
{
    const HFONT font = CreateWindowFont(Font, Dpi);
    // Without a new font nothing changes: the controls keep the old one, which stays alive.
    if (!font) return OldFont;
    // EnumChildWindows also reaches controls nested in other controls. They must all have the new
    // font before the old one is deleted.
    EnumChildWindows(Window, SetFontOfControl, reinterpret_cast<LPARAM>(font));
    if (OldFont) DeleteObject(OldFont);
    SetWindowPos(Window, nullptr, Suggested.left, Suggested.top, Suggested.right - Suggested.left,
                 Suggested.bottom - Suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    return font;
}
