#include "qt/Application.h"
#include "qt/ErrorBox.h"
#include "qt/MainUnit.h"
#include "window/ProgramOptions.h"

#include <QScreen>
#include <QStringList>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

int main(int argc, char *argv[])
{
    // Asked before the toolkit starts, so that it needs no display.
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--help") {
            std::fputs(ProgramUsage().c_str(), stdout);
            return std::fflush(stdout) == 0 ? 0 : 4;
        }
    TApplication application(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(ZAV_APP_ID));

    // What the toolkit left of the arguments (it takes its own, -platform
    // and the like) are the program's.
    TProgramOptions options;
    try {
        std::vector<std::string> arguments;
        for (const QString &argument : QCoreApplication::arguments()) arguments.push_back(argument.toStdString());
        options = ReadProgramOptions(arguments);
    } catch (const EProgramOptionsError &) {
        HandleException(std::current_exception());
        return ProgramOptionsExit;
    }

    int result = 0;
    {
        TMainForm form(nullptr, options);
        if (const QScreen *screen = form.screen()) PlaceOnScreen(form, screen->availableGeometry());
        form.show();
        result = application.exec();
        form.hide();
    }
    return result;
}
