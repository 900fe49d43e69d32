// The stream's health under the Run box while Run is ticked, updated about
// once a second whether or not blocks come, so that a stalled library shows.
#pragma once

#include "StreamHealth.h"

#include <QLabel>
#include <QTimer>

class TStreamHealthLabel : public QLabel {
    Q_OBJECT
public:
    explicit TStreamHealthLabel(QWidget *Parent);

    // Run ticked: show the health from now on. Run cleared: show nothing.
    void SetRunning(bool Running);
    // Samples the counts and shows them (also called by the timer).
    void UpdateNow();

private:
    QTimer timer_;
    TStreamHealthMeter meter_;
};
