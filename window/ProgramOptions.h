// The window program's own command-line options, read once here for both
// shells (Qt passes what its toolkit left of argv, Win32 what
// CommandLineToArgvW splits). Only "--name value", as the console programs
// read them:
//   --require-serial    a check does not start without a serial number
//   --results FILE|none where ended checks are kept (DefaultResults())
//   --help              the usage (ProgramUsage), and nothing opens
// Anything else is one line for the error box, and the program ends with
// ProgramOptionsExit.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

struct TProgramOptions {
    bool RequireSerial = false;
    std::string Results;  // as given; "" for DefaultResults()
    bool Help = false;
    friend bool operator==(const TProgramOptions &, const TProgramOptions &) = default;
};

class EProgramOptionsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The exit status after a bad argument, as the console programs end.
inline constexpr int ProgramOptionsExit = 2;

// Arguments: the program's own name first, then its arguments (UTF-8).
// Throws EProgramOptionsError with the line the error box shows.
TProgramOptions ReadProgramOptions(const std::vector<std::string> &Arguments);

// What --help shows: printed by the Linux window, in a box by the Windows one.
std::string ProgramUsage();
