#include "MainController.h"

#include "ChannelTable.h"
#include "Clock.h"
#include "DecimalSeparator.h"
#include "ResultGrid.h"
#include "WindowText.h"
#include "Zav.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

void PaintTrend(TCanvas &Canvas, int Width, int Height, const TChannelTrace &Trace, const TTrendStyle &Style)
{
    std::vector<TTraceSample> samples;
    const std::int64_t now = ClockNow();
    {
        std::lock_guard lock(DataMutex);
        samples = Trace.Snapshot(now);
    }
    DrawTrend(Canvas, Width, Height, samples, now, Style, DecimalSeparator());
}

TMainController::TMainController(TMainView &View, std::function<TRefreshPacer::TTime()> Now,
                                 TRecorderOptions Recording)
    : view_(View), pacer_(
                       *this,
                       [this] {
                           // From now on a delivery posts a new notification,
                           // then the redraw.
                           BeginRefresh();
                           WMDataReady();
                       },
                       std::move(Now)),
      record_(*this, std::move(Recording))
{
}

TMainController::~TMainController()
{
    // A shell that did not close its trend windows must not leave the
    // deliveries writing into traces that are gone.
    for (const TTrend &trend : trends_) SetTrace(trend.Channel, nullptr);
}

void TMainController::FormCreate()
{
    // The heap is already safe for the library's thread and the lock exists
    // for the whole run; what creation has to do is let deliveries reach this
    // window and blank the grid.
    OpenDelivery(*this);
    ResetChannels();
}

void TMainController::FormDestroy()
{
    // Once the stop has returned no delivery should follow; closing the gate
    // then waits for one still in progress and turns away any straggler, so
    // nothing reaches the window after this.
    Zav_StopAcquisition();
    record_.WindowClosing();
    CloseDelivery();
    CloseTrends();
    ThrowRecordError();
}

void TMainController::TestCheckClick()
{
    // The health line follows the box, also when the click ends early.
    try {
        ::TestCheckClick(*this);
    } catch (...) {
        FollowRun();
        throw;
    }
    FollowRun();
    ThrowRecordError();
}

void TMainController::RecordCheckClick()
{
    const bool running = view_.RunTicked();
    record_.RecordClicked(view_.RecordTicked(), running);
    // The line gains or loses the recording at once, not a second later.
    if (running) ShowHealth();
    ThrowRecordError();
}

void TMainController::FollowRun()
{
    if (view_.RunTicked()) {
        healthMeter_.Reset();
        view_.StartTimer(TViewTimer::Health, HealthInterval);
        UpdateHealth();
    } else {
        record_.RunStopped();
        view_.CancelTimer(TViewTimer::Health);
        view_.SetHealthText("", false);
    }
}

void TMainController::UpdateHealth()
{
    const TStreamHealth health = healthMeter_.Sample();
    streamHealth_ = StreamHealthText(health, DecimalSeparator());
    stalled_ = health.Stalled;
    ShowHealth();
}

void TMainController::ShowHealth()
{
    std::string text = streamHealth_;
    bool alarm = stalled_;
    if (const auto recording = record_.Health(DecimalSeparator())) {
        text += " · " + recording->Text;
        alarm = alarm || recording->Alarm;
    }
    view_.SetHealthText(text, alarm);
}

void TMainController::WMDataReady()
{
    std::lock_guard lock(DataMutex);
    try {
        view_.PaintGridNow();
        view_.SetErrorCaption(ErrorCaptionText(Errors));
        for (const TTrend &trend : trends_) trend.View->Redraw();
    } catch (...) {
        // A failed refresh is dropped; the next one draws everything again.
    }
}

void TMainController::DataReadyArrived()
{
    // Served now or at the next frame boundary; until it is served the
    // refresh stays pending, so deliveries post nothing more. The rate is
    // read each time, so that the pacing follows the window to another
    // screen.
    pacer_.SetRefreshRate(view_.ScreenRefreshRate());
    pacer_.Notified();
}

void TMainController::TimerFired(TViewTimer Which)
{
    switch (Which) {
    case TViewTimer::Frame:
        pacer_.TimerFired();
        break;
    case TViewTimer::Health:
        // Armed again first: the line keeps its rhythm whatever the update
        // does.
        view_.StartTimer(TViewTimer::Health, HealthInterval);
        record_.Poll();
        UpdateHealth();
        ThrowRecordError();
        break;
    }
}

void TMainController::GridClicked(int X, int Y, int Width, int Height)
{
    const int channel = ChannelAtPoint(X, Y, Width, Height);
    if (channel >= 0) ShowTrend(channel);
}

void TMainController::ShowTrend(int Channel)
{
    for (const TTrend &trend : trends_) {
        if (trend.Channel == Channel) {
            trend.View->Raise();
            return;
        }
    }
    trends_.reserve(trends_.size() + 1);
    auto trace = std::make_unique<TChannelTrace>();
    TTrendView &window = view_.OpenTrendWindow(Channel, *trace);
    trends_.push_back({Channel, std::move(trace), &window});
    SetTrace(Channel, trends_.back().Trace.get());
}

void TMainController::TrendClosed(int Channel)
{
    const auto found = std::find_if(trends_.begin(), trends_.end(),
                                    [Channel](const TTrend &Trend) { return Trend.Channel == Channel; });
    if (found == trends_.end()) return;
    // Under the lock: no delivery can be writing into the trace as it goes.
    SetTrace(Channel, nullptr);
    trends_.erase(found);
}

void TMainController::CloseTrends()
{
    // Each window reports its closing, which takes it off the list.
    std::vector<TTrendView *> windows;
    for (const TTrend &trend : trends_) windows.push_back(trend.View);
    for (TTrendView *window : windows) window->Close();
}

std::vector<int> TMainController::OpenTrends() const
{
    std::vector<int> channels;
    for (const TTrend &trend : trends_) channels.push_back(trend.Channel);
    return channels;
}

void TMainController::PostDataReady()
{
    // Should the post fail, the pending mark is dropped, so that the next
    // delivery posts again instead of none ever doing so.
    if (!view_.PostDataReady()) BeginRefresh();
}

void TMainController::StartTimer(std::chrono::nanoseconds Delay)
{
    // Whole milliseconds, rounded up: the pacer arms again a timer that
    // comes early, and one that comes a little late does no harm.
    view_.StartTimer(TViewTimer::Frame, std::chrono::ceil<std::chrono::milliseconds>(Delay));
}

bool TMainController::RunTicked()
{
    return view_.RunTicked();
}

std::string TMainController::ThresholdText()
{
    return view_.ThresholdText();
}

void TMainController::SetThresholdText(const std::string &Text)
{
    view_.SetThresholdText(Text);
}

void TMainController::LockThresholdEdit()
{
    view_.LockThresholdEdit();
}

void TMainController::UnlockThresholdEdit()
{
    view_.UnlockThresholdEdit();
}

void TMainController::SetErrorCaption(const std::string &Caption)
{
    view_.SetErrorCaption(Caption);
}

void TMainController::RefreshNow()
{
    // The run control's refresh shows at once, whatever the pacing.
    pacer_.RedrawingNow();
    WMDataReady();
}

void TMainController::RunStarting(const TRunStart &Start)
{
    record_.RunStarting(Start);
}

std::optional<std::filesystem::path> TMainController::AskRecordFile(const std::string &Suggested)
{
    return view_.AskRecordFile(Suggested);
}

void TMainController::SetRecordTicked(bool Ticked)
{
    view_.SetRecordTicked(Ticked);
}

void TMainController::ShowRecordError(const std::string &Message)
{
    // Thrown once the handler has finished, so that the recording is over
    // and the boxes show it when the box comes up.
    if (recordError_.empty()) recordError_ = Message;
}

void TMainController::ThrowRecordError()
{
    if (recordError_.empty()) return;
    const std::string message = std::move(recordError_);
    recordError_.clear();
    throw std::runtime_error(message);
}
