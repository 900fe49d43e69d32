// The resolution windows are shown at. The program declares itself aware of
// each monitor's resolution (its manifest): Windows then draws nothing of it
// stretched, and it must lay out and draw at the resolution of the monitor
// each window is on, also after the window moves to another monitor.
#pragma once

#include "display/Canvas.h"

#include <windows.h>

// The resolution Window is shown at: its monitor's where the system tells
// (Windows 10 version 1607 on), else the system's.
int WindowDpi(HWND Window);
// The resolution to draw at on Dc: its window's for a window's DC, else the
// DC's own (a memory DC, a printer).
int DcDpi(HDC Dc);

// The window's font, Font (its first family) at Dpi.
HFONT CreateWindowFont(const TFont &Font, int Dpi);

// For WM_DPICHANGED: every control of Window gets a font made from Font at
// Dpi, and Window takes the rectangle the system suggests. Returns the new
// font, which replaces OldFont (deleted here).
HFONT ChangeWindowDpi(HWND Window, HFONT OldFont, const TFont &Font, int Dpi, const RECT &Suggested);
