// What both shells of the window share: the refresh message, the window's
// fixed texts, and the texts built from the error list and from a failure.
#pragma once

#include <string>
#include <vector>

// Window message of the refresh notification (WM_USER + $99), both
// parameters 0. The Win32 shell posts it as it is; the Qt shell carries it as
// an event type of its own.
inline constexpr unsigned WM_DATAREADY = 0x0499;

// The application's title: it titles the error boxes.
inline constexpr const char *ApplicationTitleText = "ZavTestbed";
// The main window's caption.
inline constexpr const char *MainFormCaption = "Zav Testbed";

// The error label's caption: "Error " + code + "\r\n" for each code, in order.
std::string ErrorCaptionText(const std::vector<std::string> &Codes);

// A failure's message as the error box shows it: a full stop is added when
// the message is not empty and its last character sorts after "." (UTF-8
// text; a character beyond ASCII sorts after it).
std::string ErrorBoxText(const std::string &Message);
