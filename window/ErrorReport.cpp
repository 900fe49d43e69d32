/*
 * Turns a caught exception into text and hands it to the first outlet installed: the presenter,
 * else the shell's box, else stderr.
 */
#include "window/ErrorReport.h"

#include <cstdio>

namespace {

TErrorBox &Box()
{
    // Built on first call, so a setter may run even during static initialisation.
    static TErrorBox box = nullptr;
    return box;
}

TErrorPresenter &Presenter()
{
    static TErrorPresenter presenter;
    return presenter;
}

} // namespace

// Failure must not be null: rethrowing is how its type is found, and HandleException filters null
// beforehand.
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

void SetErrorBox(TErrorBox NewBox)
{
    Box() = NewBox;
}

void SetErrorPresenter(TErrorPresenter NewPresenter)
{
    Presenter() = std::move(NewPresenter);
}

void HandleException(std::exception_ptr Failure) noexcept
{
    if (!Failure) return;
    // An exception leaving this noexcept function would end the program.
    try {
        const std::string message = MessageOf(Failure);
        if (Presenter())
            Presenter()(message);
        else if (Box())
            Box()(message);
        else
            std::fprintf(stderr, "%s\n", message.c_str());
    } catch (...) {
        // Nothing is left to report a failure of the report itself to.
    }
}
