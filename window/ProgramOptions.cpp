#include "window/ProgramOptions.h"

TProgramOptions ReadProgramOptions(const std::vector<std::string> &Arguments)
{
    TProgramOptions options;
    for (std::size_t i = 1; i < Arguments.size(); ++i) {
        const std::string &name = Arguments[i];
        if (name == "--require-serial") {
            options.RequireSerial = true;
        } else if (name == "--results") {
            // A value may not look like the next option: "--results
            // --require-serial" forgot the store's name.
            if (i + 1 == Arguments.size() || Arguments[i + 1].rfind("--", 0) == 0)
                throw EProgramOptionsError("--results needs a file name, or none to keep nothing");
            if (Arguments[i + 1].empty()) throw EProgramOptionsError("--results needs a file name, not \"\"");
            options.Results = Arguments[++i];
        } else {
            throw EProgramOptionsError("Unknown argument " + name +
                                       " (the window takes --require-serial and --results FILE|none)");
        }
    }
    return options;
}
