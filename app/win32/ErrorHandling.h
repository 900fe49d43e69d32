// The application's default error handling: a failure that escapes a handler
// is shown in a modal box with the stop icon and one OK button, titled with
// the application title, and the program carries on. No failure crosses a
// window procedure: every handler runs guarded.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <string>

// The window the box is modal to (the main window while it exists).
void SetErrorBoxOwner(HWND Owner);

// The message of a failure as the box takes it (UTF-8).
std::string MessageOf(std::exception_ptr Failure);

// Shows MessageBoxW with ErrorBoxText(Message), titled "ZavTestbed".
void ShowErrorBox(const std::string &Message);

// Shows the failure: by default ShowErrorBox. Tests replace the presenter to
// see what would be shown without a modal loop.
using TErrorPresenter = std::function<void(const std::string &Message)>;
void SetErrorPresenter(TErrorPresenter Presenter);

void HandleException(std::exception_ptr Failure);

// Runs a handler; whatever escapes it goes to HandleException.
template <class Handler>
void RunGuarded(Handler &&Body) noexcept
{
    try {
        Body();
    } catch (...) {
        HandleException(std::current_exception());
    }
}
