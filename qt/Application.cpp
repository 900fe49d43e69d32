#include "qt/Application.h"

#include "qt/ErrorBox.h"
#include "window/WindowText.h"

TApplication::TApplication(int &Argc, char **Argv) : QApplication(Argc, Argv)
{
    setApplicationName(QString::fromUtf8(ApplicationTitleText));
    SetErrorBox(&ShowErrorBox);
}

bool TApplication::notify(QObject *Receiver, QEvent *Event)
{
    // Our handlers catch their own failures (RunGuarded); this catches what
    // any other handler lets escape before it can unwind through the toolkit.
    try {
        return QApplication::notify(Receiver, Event);
    } catch (...) {
        HandleException(std::current_exception());
        return false;
    }
}
