// Runs the window tests inside the program's own application object, on the
// offscreen platform unless a display is asked for.
#include "Application.h"
#include "ErrorHandling.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The offscreen platform says, for every window, that it cannot pass size
// hints on; that says nothing about the program.
QtMessageHandler StandardHandler = nullptr;

void QuietMessages(QtMsgType Type, const QMessageLogContext &Context, const QString &Message)
{
    if (Message.contains(QLatin1String("does not support propagateSizeHints"))) return;
    StandardHandler(Type, Context, Message);
}

} // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    StandardHandler = qInstallMessageHandler(QuietMessages);
    TApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("ZavTestbed"));
    SetApplicationTitle(QStringLiteral("ZavTestbed"));
    return RUN_ALL_TESTS();
}
