// The application object: the toolkit's application with our title and our
// default error handling as a last line for any event handler.
#pragma once

#include <QApplication>

class TApplication : public QApplication {
public:
    TApplication(int &Argc, char **Argv);
    bool notify(QObject *Receiver, QEvent *Event) override;
};
