// A small window with the trend of one channel over the last 30 seconds.
// While it is open the channel's deliveries are recorded; it redraws with
// every refresh of the grid.
#pragma once

#include "ChannelTrace.h"
#include "TrendPlot.h"

#include <QWidget>

class TPaintBox;

class TTrendWindow : public QWidget {
    Q_OBJECT
public:
    // A window of Owner's (closed and destroyed with it) for Channel.
    TTrendWindow(QWidget *Owner, int Channel);
    ~TTrendWindow() override;

    int Channel() const { return channel_; }
    // Moves this window, not shown yet, beside Main as the Index-th trend
    // window open, inside the available area of Main's screen.
    void PlaceBeside(const QWidget &Main, int Index);
    // Redraws with the grid's refresh.
    void Refresh();
    // The style the plot is drawn in, from the toolkit's palette.
    TTrendStyle Style() const;

private:
    int channel_;
    TChannelTrace trace_;
    TPaintBox *plot_;
};

// The window title: "Channel 17 - Zav Testbed".
QString TrendWindowTitle(int Channel);
