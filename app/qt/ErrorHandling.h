// The application's default error handling: a failure that escapes a handler
// is shown in a modal box with the stop icon and one OK button, titled with
// the application title, and the program carries on.
#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <memory>

class QMessageBox;

void SetApplicationTitle(const QString &Title);
QString ApplicationTitle();

// The message as the box shows it: a full stop is added when the message is
// not empty and its last character sorts after ".".
QString ErrorBoxText(const QString &Message);

// The box for Message, not yet shown.
std::unique_ptr<QMessageBox> CreateErrorBox(const QString &Message);

// Shows the failure: by default CreateErrorBox(...)->exec(). Tests replace
// the presenter to see what would be shown without a modal loop.
using TErrorPresenter = std::function<void(const QString &Message)>;
void SetErrorPresenter(TErrorPresenter Presenter);

void HandleException(std::exception_ptr Failure);

// Runs a handler; whatever escapes it goes to HandleException.
template <class Handler>
void RunGuarded(Handler &&Body)
{
    try {
        Body();
    } catch (...) {
        HandleException(std::current_exception());
    }
}
