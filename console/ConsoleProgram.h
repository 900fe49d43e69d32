// What every console program of the bench needs so that its surroundings
// (closed descriptors, a reader that went away, a file-size limit, a closed
// terminal or console window) cannot spoil what it writes or end it
// half-way:
//
//   int main(int argc, char **argv)
//   {
//       OpenStandardDescriptors();  // before anything else is opened
//       const auto arguments = ConsoleArguments(argc, argv);
//       CatchStopRequests();
//       ... while (!StopRequested()) ...; progress.Show(...);
//       ... complete the files ...
//       WorkDone();
//   }
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// Descriptors 0, 1 and 2 that are closed are opened on the null device, so
// that no file the program opens later becomes its standard error and
// receives its messages.
void OpenStandardDescriptors();

// The arguments as UTF-8 (on Windows read wide from the system, so that
// names outside the code page survive), the program's name first.
std::vector<std::string> ConsoleArguments(int Count, char **Values);
// A path from UTF-8 text such as ConsoleArguments gives.
std::filesystem::path PathOfUtf8(const std::string &Text);

// Ctrl+C, SIGINT, SIGTERM and SIGHUP (a closed terminal), and on Windows
// Ctrl+Break and the console window's closing, the user's logoff or the
// system's shutdown, ask the program to stop: StopRequested() turns true
// and the program ends its work cleanly. SIGPIPE and SIGXFSZ are ignored,
// so that a write to a pipe without reader or past the file-size limit
// fails with EPIPE or EFBIG, as any other failed write does, instead of
// killing the program.
void CatchStopRequests();
bool StopRequested();

// The work is complete (files renamed and completed): a console window's
// closing that waits for it lets the process end now.
void WorkDone();

#if defined(_WIN32)
// The console control handler itself. For a closing window, logoff or
// shutdown it waits until WorkDone() or until MaxWait has passed, since
// Windows ends the process as soon as it returns (and within about five
// seconds regardless).
int HandleConsoleEvent(unsigned long Event, unsigned MaxWaitMilliseconds = 4500);
#endif

// Progress lines on a stream (stderr): rewritten in place on a terminal,
// one per line otherwise. A failed write (the reader went away, the file is
// full) ends only the progress, never the program's work.
class TProgressLine {
public:
    explicit TProgressLine(std::FILE *Stream = stderr);
    void Show(const std::string &Line);
    // Ends a line rewritten in place, so that what follows starts afresh.
    void End();
    bool Lost() const { return lost_; }

private:
    std::FILE *stream_;
    bool terminal_;
    bool lost_ = false;
    std::size_t shown_ = 0;
};
