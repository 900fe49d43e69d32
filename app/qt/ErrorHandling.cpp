/*
 * Turns a caught exception into a message and passes it to the installed presenter or, while none
 * is set, to a modal box. Title and presenter are function-local statics, each built on first use
 * and shared by the whole program. The title is read when a box is created, so setting it later
 * leaves an existing box unchanged.
 */
#include "ErrorHandling.h"

#include "WindowText.h"

#include <QMessageBox>

#include <stdexcept>

namespace {

QString &Title()
{
    static QString title;
    return title;
}

TErrorPresenter &Presenter()
{
    static TErrorPresenter presenter;
    return presenter;
}

QString MessageOf(std::exception_ptr Failure)
{
    // The type behind an exception_ptr can only be examined by throwing it again.
    try {
        std::rethrow_exception(Failure);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown failure");
    }
}

} // namespace

void SetApplicationTitle(const QString &NewTitle)
{
    Title() = NewTitle;
}

QString ApplicationTitle()
{
    return Title();
}

QString ErrorBoxText(const QString &Message)
{
    return QString::fromStdString(::ErrorBoxText(Message.toStdString()));
}

std::unique_ptr<QMessageBox> CreateErrorBox(const QString &Message)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::Critical, ApplicationTitle(),
                                             ErrorBoxText(Message), QMessageBox::Ok);
    // Without this a message containing markup could be rendered as rich text.
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::ApplicationModal);
    return box;
}

void SetErrorPresenter(TErrorPresenter NewPresenter)
{
    Presenter() = std::move(NewPresenter);
}

void HandleException(std::exception_ptr Failure)
{
    // Rethrowing a null exception_ptr is undefined, so this check must come before MessageOf.
    if (!Failure) return;
    const QString message = MessageOf(Failure);
    try {
        if (Presenter())
            Presenter()(message);
        else
            CreateErrorBox(message)->exec();
    } catch (...) {
        // Nothing is left to report a failure of the report itself to.
    }
}
