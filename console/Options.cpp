/*
 * Matches each argument against a table of options and hands its value to that row's callback. The
 * helper functions build rows whose callbacks write into the caller's variables, so ReadOptions
 * itself knows only help and version. What was typed travels through those captures, the outcome
 * through the return value and Exit.
 */
#include "console/Options.h"

#include "console/ConsoleStart.h"

#include <algorithm>
#include <cstdio>

bool ReadOptions(const TProgramText &Program, const std::vector<std::string> &Arguments,
                 std::span<const TOption> Options, int &Exit)
{
    // Set before the loop, so that the error returns need not touch it; help, version and a clean
    // end replace it.
    Exit = ExitBadArguments;
    for (std::size_t i = 1; i < Arguments.size(); ++i) {
        const std::string &name = Arguments[i];
        if (name == "--help" || name == "-h") {
            std::fputs(Program.Usage, stdout);
            Exit = ExitCompleted;
            return false;
        }
        if (name == "--version") {
            std::printf("%s %s\n", Program.Name, Program.Version);
            Exit = ExitCompleted;
            return false;
        }
        const auto option =
            std::find_if(Options.begin(), Options.end(), [&](const TOption &Option) { return name == Option.Name; });
        if (option == Options.end()) {
            ConsoleFail(Program.Name, ExitBadArguments, "unknown option " + name + " (try --help)");
            return false;
        }
        if (!option->Take) {
            if (option->Set) option->Set();
            continue;
        }
        if (i + 1 == Arguments.size()) {
            ConsoleFail(Program.Name, ExitBadArguments, name + " needs a value (try --help)");
            return false;
        }
        // ++i steps over the value, so in "--out --help" the second word is a file name and prints
        // no usage.
        if (const std::string refused = option->Take(Arguments[++i]); !refused.empty()) {
            ConsoleFail(Program.Name, ExitBadArguments, refused);
            return false;
        }
    }
    Exit = ExitCompleted;
    return true;
}

TOption TextOption(const char *Name, std::string &Field, std::function<void()> Also)
{
    // Field is captured by reference: the variable must outlive the row.
    return {Name, [&Field, Also = std::move(Also)](const std::string &Value) {
                Field = Value;
                if (Also) Also();
                return std::string();
            }};
}

TOption SecondsOption(std::function<void(double)> Set)
{
    return {"--seconds", [Set = std::move(Set)](const std::string &Value) {
                const auto seconds = ParseSeconds(Value);
                if (!seconds) return "--seconds takes a positive number of seconds, not " + Value;
                Set(*seconds);
                return std::string();
            }};
}
