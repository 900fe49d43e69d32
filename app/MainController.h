// What the main window does, whatever toolkit shows it: the Run click, the
// refresh after deliveries paced to the screen, the stream's health line and
// the channels' trend windows. A shell implements TMainView, passes its
// controls' events to the controller and decides nothing itself.
#pragma once

#include "Canvas.h"
#include "ChannelTrace.h"
#include "Delivery.h"
#include "RecordControl.h"
#include "RefreshPacer.h"
#include "RunControl.h"
#include "StreamHealth.h"
#include "TrendPlot.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The timers a view keeps for the controller; each goes off once per arming.
enum class TViewTimer {
    Frame,   // the refresh waits for the screen's next frame
    Health,  // the health line's next update
};

// A trend window as the controller sees it.
class TTrendView {
public:
    // To the front, restored if minimised.
    virtual void Raise() = 0;
    // Redraws from its trace soon (with the grid's refresh).
    virtual void Redraw() = 0;
    // Closes the window at once: it has told the controller with TrendClosed
    // before this returns, since its trace goes then.
    virtual void Close() = 0;

protected:
    ~TTrendView() = default;
};

// What the controller needs of a window. Window thread, except PostDataReady.
class TMainView {
public:
    // The Run box and the threshold box (see TRunControlView).
    virtual bool RunTicked() = 0;
    virtual std::string ThresholdText() = 0;
    virtual void SetThresholdText(const std::string &Text) = 0;
    virtual void LockThresholdEdit() = 0;
    virtual void UnlockThresholdEdit() = 0;
    virtual void SetErrorCaption(const std::string &Caption) = 0;

    // Draws the grid onto the screen now; a failure is thrown.
    virtual void PaintGridNow() = 0;
    // The health line; Alarm shows it in AlarmColour.
    virtual void SetHealthText(const std::string &Text, bool Alarm) = 0;

    // The "Re&cord" box.
    virtual bool RecordTicked() = 0;
    virtual void SetRecordTicked(bool Ticked) = 0;
    // The system's save dialog in the working folder with Suggested as the
    // name and the types CSV (*.csv) and NumPy (*.npy); nullopt when
    // cancelled.
    virtual std::optional<std::filesystem::path> AskRecordFile(const std::string &Suggested) = 0;

    // Arms Which to go off once after Delay, replacing an earlier arming; on
    // expiry the shell calls TMainController::TimerFired(Which).
    virtual void StartTimer(TViewTimer Which, std::chrono::milliseconds Delay) = 0;
    virtual void CancelTimer(TViewTimer Which) = 0;
    // The refresh rate of the screen the window is on (0 when unknown).
    virtual double ScreenRefreshRate() = 0;

    // Posts the refresh message to the window (called on the library's
    // thread); false when the post failed.
    virtual bool PostDataReady() = 0;

    // A new window showing Trace for Channel; the window calls
    // TMainController::TrendClosed(Channel) as it goes.
    virtual TTrendView &OpenTrendWindow(int Channel, const TChannelTrace &Trace) = 0;

protected:
    ~TMainView() = default;
};

// The health line's colour while the stream stalls: no system colour means
// "error", this is the red of the systems' own warnings.
inline constexpr TColor AlarmColour{0xC0, 0x00, 0x00};

// The trend plot's colours beyond the system's: the averages' lines.
inline constexpr TColor Avg16Colour{0x1F, 0x6F, 0xC8};
inline constexpr TColor Avg256Colour{0xE0, 0x7A, 0x10};

// Draws the trend of Trace as it is now (takes DataMutex for the snapshot).
void PaintTrend(TCanvas &Canvas, int Width, int Height, const TChannelTrace &Trace, const TTrendStyle &Style);

class TMainController : private TDataReadySink, private TRunControlView, private TRefreshTimer, private TRecordView {
public:
    static constexpr std::chrono::milliseconds HealthInterval{1000};

    // Now is the pacing's clock; Recording, how the Record box's files are
    // written.
    explicit TMainController(TMainView &View, std::function<TRefreshPacer::TTime()> Now = &TRefreshPacer::TClock::now,
                             TRecorderOptions Recording = {});
    ~TMainController();
    TMainController(const TMainController &) = delete;
    TMainController &operator=(const TMainController &) = delete;

    // The window exists: deliveries may reach it; the grid starts blank.
    void FormCreate();
    // The window goes: the library is stopped, a recording completed, its
    // deliveries shut out and the trend windows closed.
    void FormDestroy();
    // The Run box was toggled (its new state already set). A failure of the
    // run control is thrown after the health line has followed the box;
    // clearing Run ends a recording and clears Record.
    void TestCheckClick();
    // The Record box was toggled (its new state already set). A recording
    // that could not begin or end cleanly is thrown as an error for the
    // window's error box, after the boxes show what remains.
    void RecordCheckClick();
    // The refresh: the grid drawn at once, the error caption, the trends.
    // Any failure in it is dropped; the next refresh draws everything again.
    void WMDataReady();
    // The posted refresh message arrived.
    void DataReadyArrived();
    // A timer the view keeps went off. The health update also ends a
    // recording whose file failed: thrown as by RecordCheckClick, the run
    // goes on.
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
    bool RunTicked() override;
    std::string ThresholdText() override;
    void SetThresholdText(const std::string &Text) override;
    void LockThresholdEdit() override;
    void UnlockThresholdEdit() override;
    void SetErrorCaption(const std::string &Caption) override;
    void RefreshNow() override;
    void RunStarting(const TRunStart &Start) override;
    std::optional<std::filesystem::path> AskRecordFile(const std::string &Suggested) override;
    void SetRecordTicked(bool Ticked) override;
    void ShowRecordError(const std::string &Message) override;
    void FollowRun();
    void ShowHealth();
    // A recording's failure, kept until the handler that met it is done.
    void ThrowRecordError();

    TMainView &view_;
    TRefreshPacer pacer_;
    TStreamHealthMeter healthMeter_;
    std::string streamHealth_;  // the latest sample's text
    bool stalled_ = false;
    std::vector<TTrend> trends_;
    std::string recordError_;
    TRecordControl record_;
};
