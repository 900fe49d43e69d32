// A small window with the trend of one channel over the last 30 seconds,
// owned by the main window (closed with it); the controller keeps its trace.
#pragma once

#include "window/MainController.h"
#include "display/TrendPlot.h"

#include <QWidget>

class TPaintBox;

class TTrendWindow : public QWidget, public TTrendView {
    Q_OBJECT
public:
    // A window of Owner's as Opening says, drawn from Trace; tells
    // Controller when it goes.
    TTrendWindow(QWidget *Owner, const TTrendOpening &Opening, const TChannelTrace &Trace, TMainController &Controller);
    ~TTrendWindow() override;

    int Channel() const { return channel_; }
    // Moves this window, not shown yet, beside Main as the Index-th trend
    // window open, inside the available area of Main's screen.
    void PlaceBeside(const QWidget &Main, int Index);
    TPaintBox *Plot() const { return plot_; }
    // The style the plot is drawn in, from the toolkit's palette.
    TTrendStyle Style() const;

    void Raise() override;
    void Redraw() override;
    void Close() override;

private:
    int channel_;
    TMainController &controller_;
    TPaintBox *plot_;
};
