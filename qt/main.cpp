#include "qt/Application.h"
#include "qt/MainUnit.h"

#include <QScreen>

int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(ZAV_APP_ID));

    int result = 0;
    {
        TMainForm form;
        if (const QScreen *screen = form.screen()) PlaceOnScreen(form, screen->availableGeometry());
        form.show();
        result = application.exec();
        form.hide();
    }
    return result;
}
