// What the main window does, whatever toolkit shows it: the Run click, the
// Record box, the keys, the refresh after deliveries paced to the screen,
// the stream's health line and the channels' trend windows. A shell
// implements TMainView, passes its controls' events and its key presses to
// the controller and decides nothing itself.
#pragma once

#include "window/CheckWindow.h"
#include "acquisition/Delivery.h"
#include "window/Keys.h"
#include "window/MainView.h"
#include "window/RecordControl.h"
#include "display/RefreshPacer.h"
#include "acquisition/StreamHealth.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TMainController : private TDataReadySink, private TRefreshTimer {
public:
    static constexpr std::chrono::milliseconds HealthInterval{1000};

    // Now is the pacing's clock; Recording, how the Record box's files are
    // written; Options, the program's (a check's serial, its results).
    explicit TMainController(TMainView &View, std::function<TRefreshPacer::TTime()> Now = &TRefreshPacer::TClock::now,
                             TRecorderOptions Recording = {}, TProgramOptions Options = {});
    ~TMainController();
    TMainController(const TMainController &) = delete;
    TMainController &operator=(const TMainController &) = delete;

    // The handlers below throw what they met for the window's error box; a
    // recording's failure met on the way is thrown once the handler is done,
    // so that the boxes show what remains when the box comes up.

    // The window exists: deliveries may reach it; the grid starts blank.
    void FormCreate();
    // The window goes: the library is stopped, a recording completed, a
    // check ended, its deliveries shut out, the trend and check windows
    // closed and the error list emptied.
    void FormDestroy();
    // The Run box was toggled (its new state already set). A failure of the
    // run control is thrown after the health line has followed the box;
    // clearing Run ends a recording and clears Record.
    void TestCheckClick();
    // The Record box was toggled (its new state already set).
    void RecordCheckClick();
    // A key reached the window: true when it is one of the window's (see
    // Keys.h), which the shell then takes no further. Its action's failure
    // goes to the application's error box before this returns.
    bool KeyPressed(const TKeyPress &Press);
    // The "Chec&k..." button: opens the check window, or raises it when it
    // is open.
    void CheckClick();
    // The check window's rules; its shell passes the window's events there.
    TCheckWindowControl &CheckWindow() { return check_; }
    // The refresh: the grid drawn at once, the error caption, the trends,
    // and a running check's grid.
    // Any failure in it is dropped; the next refresh draws everything again.
    void WMDataReady();
    // The posted refresh message arrived.
    void DataReadyArrived();
    // A timer the view keeps went off. The health update also ends a
    // recording whose file failed; the run goes on.
    void TimerFired(TViewTimer Which);
    // Samples the stream's health and shows it.
    void UpdateHealth();

    // A click at (X, Y) in a grid of Width x Height: a channel number opens
    // that channel's trend.
    void GridClicked(int X, int Y, int Width, int Height);
    // Opens the trend of Channel, or raises it when it is open.
    void ShowTrend(int Channel);
    // The trend window of Channel is going.
    void TrendClosed(int Channel);
    // Closes every trend window (they close with the main window).
    void CloseTrends();
    // The channels whose trend is open, in the order they were opened.
    std::vector<int> OpenTrends() const;

private:
    struct TTrend {
        int Channel;
        std::unique_ptr<TChannelTrace> Trace;
        TTrendView *View;
    };

    void PostDataReady() override;
    void StartTimer(std::chrono::nanoseconds Delay) override;
    // Runs a handler; a recording's failure, or a check's that was not kept,
    // met on the way is thrown when it is done. Every handler that can meet
    // one goes through here.
    template <class Body>
    void Handle(Body &&Handler);
    void RunClicked();
    void RecordClicked();
    void Act(TKeyAction Action);
    // A check box toggled by its key.
    void Toggle(TFormControl Box);
    void RefreshNow();
    void FollowRun();
    void ShowHealth();

    TMainView &view_;
    TRefreshPacer pacer_;
    TStreamHealthMeter healthMeter_;
    std::string streamHealth_;  // the latest sample's text
    bool stalled_ = false;
    std::vector<TTrend> trends_;
    TRecordControl record_;
    TCheckWindowControl check_;
};
