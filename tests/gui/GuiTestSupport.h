#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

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
