// Helpers for tests and programs that drive the real window.
#pragma once

#include "qt/MainUnit.h"
#include "tests/support/ScratchDirectory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>

#include <cstdint>
#include <functional>

// Handles events until Done() holds or TimeoutMs pass; tells which.
inline bool ProcessEventsUntil(const std::function<bool()> &Done, int TimeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!Done()) {
        if (timer.elapsed() > TimeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Counts the refreshes a window receives after deliveries, when installed as
// the window's event filter.
class TRefreshCounter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (Event->type() == DataReadyEvent()) ++Refreshes;
        return QObject::eventFilter(Watched, Event);
    }
    std::uint64_t Refreshes = 0;
};
