/*
 * Turns a caught exception into text and gives it to the presenter if one is set, otherwise to a
 * message box. HandleException joins these steps and swallows whatever they throw, which
 * RunGuarded needs because it is noexcept. The box's owner and the presenter are shared by the
 * whole process.
 */
#include "ErrorHandling.h"

#include "WideText.h"
#include "WindowText.h"

#include <stdexcept>

namespace {

HWND &Owner()
{
    static HWND owner = nullptr;
    return owner;
}

TErrorPresenter &Presenter()
{
    static TErrorPresenter presenter;
    return presenter;
}

} // namespace

void SetErrorBoxOwner(HWND NewOwner)
{
    Owner() = NewOwner;
}

std::string MessageOf(std::exception_ptr Failure)
{
    try {
        std::rethrow_exception(Failure);
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "Unknown failure";
    }
}

void ShowErrorBox(const std::string &Message)
{
    // Null or an already destroyed owner gives a box without an owner.
    const HWND owner = IsWindow(Owner()) ? Owner() : nullptr;
    MessageBoxW(owner, Widen(ErrorBoxText(Message)).c_str(), Widen(ApplicationTitleText).c_str(),
                MB_ICONSTOP | MB_OK);
}

void SetErrorPresenter(TErrorPresenter NewPresenter)
{
    Presenter() = std::move(NewPresenter);
}

void HandleException(std::exception_ptr Failure)
{
    if (!Failure) return;
    try {
        const std::string message = MessageOf(Failure);
        if (Presenter())
            Presenter()(message);
        else
            ShowErrorBox(message);
    } catch (...) {
        // Nothing is left to report a failure of the report itself to.
    }
}
