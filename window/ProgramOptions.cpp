/*
 * Walks the argument list once from left to right, filling an options record that starts at its
 * defaults, and throws at the first argument it cannot use, so a caller gets either a complete
 * record or one error message.
 */
#include "window/ProgramOptions.h"

TProgramOptions ReadProgramOptions(const std::vector<std::string> &Arguments)
{
    TProgramOptions options;
    // Starts at 1 to skip the program's name; an empty list gives the defaults.
    for (std::size_t i = 1; i < Arguments.size(); ++i) {
        const std::string &name = Arguments[i];
        if (name == "--help") {
            // Reading goes on after --help, so a bad argument behind it still throws.
            options.Help = true;
        } else if (name == "--require-serial") {
            options.RequireSerial = true;
        } else if (name == "--results") {
            // A value may not look like the next option: "--results
            // --require-serial" forgot the store's name.
            if (i + 1 == Arguments.size() || Arguments[i + 1].rfind("--", 0) == 0)
                throw EProgramOptionsError("--results needs a file name, or none to keep nothing");
            // An empty Results stands for DefaultResults(), so storing an empty value would
            // silently choose the default store.
            if (Arguments[i + 1].empty()) throw EProgramOptionsError("--results needs a file name, not \"\"");
            // Steps over the value so the loop does not read it as an option; given twice, the
            // last --results wins.
            options.Results = Arguments[++i];
        } else {
            throw EProgramOptionsError("Unknown argument " + name +
                                       " (the window takes --require-serial and --results FILE|none)");
        }
    }
    return options;
}

std::string ProgramUsage()
{
    return "Usage: zavtestbed [--require-serial] [--results FILE|none]\n"
           "\n"
           "The test bench window for the Zav acquisition library: type a break-detect\n"
           "threshold, tick Run, and the 128 channels' latest values and averages are\n"
           "shown; Check judges the device against its limits.\n"
           "\n"
           "  --require-serial   a check does not start without a serial number\n"
           "  --results FILE     where ended checks are kept: an SQLite store, a line's\n"
           "                     server (postgresql://USER@HOST:PORT/DB, the password\n"
           "                     in PGPASSFILE or ~/.pgpass), a folder of reports, or\n"
           "                     none (default: results.sqlite, on Windows the folder\n"
           "                     results, in the working folder)\n"
           "  --help             this text\n";
}
