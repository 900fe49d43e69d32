// The offscreen platform says, for every window, that it cannot pass size
// hints on; that says nothing about the program. The test, stress and bench
// programs drop that one message and pass everything else on.
#pragma once

#include <QLatin1String>
#include <QString>
#include <QtGlobal>

namespace OffscreenMessages {

inline QtMessageHandler &StandardHandler()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

inline void Filter(QtMsgType Type, const QMessageLogContext &Context, const QString &Message)
{
    if (Message.contains(QLatin1String("does not support propagateSizeHints"))) return;
    if (StandardHandler()) StandardHandler()(Type, Context, Message);
}

} // namespace OffscreenMessages

inline void QuietOffscreenMessages()
{
    OffscreenMessages::StandardHandler() = qInstallMessageHandler(OffscreenMessages::Filter);
}
