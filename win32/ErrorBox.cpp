/*
 * Remembers one owner window for the process and shows error messages in a modal box over it.
 */
#include "win32/ErrorBox.h"

#include "win32/WideText.h"
#include "window/WindowText.h"

namespace {

HWND &Owner()
{
    static HWND owner = nullptr;
    return owner;
}

} // namespace

void SetErrorBoxOwner(HWND NewOwner)
{
    Owner() = NewOwner;
}

void ShowErrorBox(const std::string &Message)
{
    // A null or already destroyed owner would make the box fail, so it is then shown without one.
    const HWND owner = IsWindow(Owner()) ? Owner() : nullptr;
    MessageBoxW(owner, Widen(ErrorBoxText(Message)).c_str(), Widen(ApplicationTitleText).c_str(),
                MB_ICONSTOP | MB_OK);
}
