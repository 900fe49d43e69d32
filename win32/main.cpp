#include "win32/ErrorBox.h"
#include "win32/MainUnit.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE Instance, HINSTANCE, PWSTR, int ShowCommand)
{
    SetErrorBox(&ShowErrorBox);

    int result = 0;
    try {
        TMainForm form(Instance);
        form.Show(ShowCommand);
        result = RunMessageLoop(form);
        ShowWindow(form.Handle(), SW_HIDE);
    } catch (...) {
        HandleException(std::current_exception());
        return 1;
    }
    return result;
}
