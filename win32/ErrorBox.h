// The error box of the application's default error handling (ErrorReport.h):
// MessageBoxW with the stop icon and one OK button. No failure crosses a
// window procedure: every handler runs guarded.
#pragma once

#include "window/ErrorReport.h"

#include <windows.h>

#include <string>

// The window the box is modal to (the main window while it exists).
void SetErrorBoxOwner(HWND Owner);

// Shows MessageBoxW with ErrorBoxText(Message), titled "ZavTestbed".
void ShowErrorBox(const std::string &Message);
