// What both shells of the window share: the window's fixed texts, and the
// texts built from the error list and from a failure.
#pragma once

#include <string>
#include <vector>

// The application's title: it titles the error boxes.
inline constexpr const char *ApplicationTitleText = "ZavTestbed";
// The main window's caption.
inline constexpr const char *MainFormCaption = "Zav Testbed";
// A trend window's caption: "Channel 17 - Zav Testbed".
std::string TrendWindowCaption(int Channel);
// The check window's caption.
inline constexpr const char *CheckWindowCaption = "Check - Zav Testbed";
// The main window's button that opens it.
inline constexpr const char *CheckButtonText = "Chec&k...";
// The check window's controls.
inline constexpr const char *CheckLimitsLabelText = "Limits:";
inline constexpr const char *CheckChooseLimitsText = "&Choose...";
inline constexpr const char *CheckDurationLabelText = "&Duration (s):";
inline constexpr const char *CheckUntilStoppedText = "&Until stopped";
inline constexpr const char *CheckStartText = "&Start";
inline constexpr const char *CheckStopText = "S&top";
inline constexpr const char *CheckShowLabelText = "S&how:";
inline constexpr const char *CheckSaveReportText = "Save &report...";
inline constexpr const char *CheckDefaultDurationText = "10";
inline constexpr const char *CheckMainsLabelText = "&Mains:";
inline constexpr const char *CheckBuiltinText = "&Built-in rules";
inline constexpr const char *CheckReferenceText = "Re&ference:";
inline constexpr const char *CheckNoReferenceText = "none";
inline constexpr const char *CheckSerialLabelText = "S&erial:";
inline constexpr const char *CheckPartLabelText = "P&art:";
inline constexpr const char *CheckOperatorLabelText = "&Operator:";
inline constexpr const char *CheckResultsLabelText = "Resu&lts:";

// The error label's caption: "Error " + code + "\r\n" for each code, in order.
std::string ErrorCaptionText(const std::vector<std::string> &Codes);

// A failure's message as the error box shows it: a full stop is added when
// the message is not empty and its last character sorts after "." (UTF-8
// text; a character beyond ASCII sorts after it).
std::string ErrorBoxText(const std::string &Message);
