// The application's default error handling: a failure that escapes a handler
// is shown in a modal box with the stop icon and one OK button, titled with
// the application title, and the program carries on. What is shown is decided
// here; each shell only supplies the box.
#pragma once

#include <exception>
#include <functional>
#include <string>

// The message of a failure as the box takes it (UTF-8).
std::string MessageOf(std::exception_ptr Failure);

// The shell's box: shows ErrorBoxText(Message) titled ApplicationTitleText.
using TErrorBox = void (*)(const std::string &Message);
void SetErrorBox(TErrorBox Box);

// Shows the failure: by default in the shell's box. Tests replace the
// presenter to see what would be shown without a modal loop.
using TErrorPresenter = std::function<void(const std::string &Message)>;
void SetErrorPresenter(TErrorPresenter Presenter);

void HandleException(std::exception_ptr Failure) noexcept;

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
