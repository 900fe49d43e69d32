// What the console programs share beyond their surroundings: their exit
// statuses, their error lines, the reading of their common options and the
// Run box's start sequence without a window.
#pragma once

#include "acquisition/Delivery.h"
#include "recording/Sidecar.h"

#include <optional>
#include <string>

// Exit statuses common to the console programs (zavcheck adds 1, a failed
// check).
enum TConsoleExit : int { ExitCompleted = 0, ExitBadArguments = 2, ExitLibraryStatus = 3, ExitFileError = 4 };

// "Program: Message" on stderr, one such line for each line of Message;
// returns Status.
int ConsoleFail(const char *Program, int Status, const std::string &Message);

// --seconds: a positive number of seconds, at most 1e9, with '.'.
std::optional<double> ParseSeconds(const std::string &Text);

// The library's error lines as the window lists them ("Error 7") on
// stderr; ExitLibraryStatus when there were any.
int ReportLibraryErrors();

// Delivery's sink when there is no window to refresh.
class TNoWindow final : public TDataReadySink {
public:
    void PostDataReady() override {}
};

// The start settings as the Run box sends them: the typed threshold, then
// Config (Config.txt, or a file the operator named, which must be there).
// Empties Errors first. What was sent goes into Info, with the library's
// file. Throws std::runtime_error with the file error's text.
void SendStartSettings(const std::string &Threshold, const std::string &Config, bool ConfigNamed,
                       TRecordingInfo &Info);
