/*
 * Reads the options and either shows the usage text or builds the main form and runs its message
 * loop, whose result becomes the exit code. Bad options end with ProgramOptionsExit, a failure
 * that escapes later with 1. The error box is set first, ahead of the code whose failures go to
 * HandleException.
 */
#include "win32/ErrorBox.h"
#include "win32/MainUnit.h"
#include "win32/WideText.h"
#include "window/ProgramOptions.h"

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace {

// The command line split as the C runtime splits it, in UTF-8.
std::vector<std::string> ProgramArguments()
{
    std::vector<std::string> arguments;
    int count = 0;
    if (wchar_t **split = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i) arguments.push_back(Narrow(split[i]));
        // CommandLineToArgvW returns the array and its strings as one block, so this single call
        // frees them all.
        LocalFree(split);
    }
    return arguments;
}

} // namespace

int WINAPI wWinMain(HINSTANCE Instance, HINSTANCE, PWSTR, int ShowCommand)
{
    SetErrorBox(&ShowErrorBox);

    int result = 0;
    try {
        TProgramOptions options;
        try {
            options = ReadProgramOptions(ProgramArguments());
        } catch (const EProgramOptionsError &) {
            HandleException(std::current_exception());
            return ProgramOptionsExit;
        }
        if (options.Help) {
            MessageBoxW(nullptr, Widen(ProgramUsage()).c_str(), L"ZavTestbed", MB_OK | MB_ICONINFORMATION);
            return 0;
        }
        TMainForm form(Instance, options);
        form.Show(ShowCommand);
        result = RunMessageLoop(form);
        ShowWindow(form.Handle(), SW_HIDE);
    } catch (...) {
        HandleException(std::current_exception());
        return 1;
    }
    return result;
}
