#include "window/MainController.h"

#include "state/ChannelTable.h"
#include "numbers/DecimalSeparator.h"
#include "window/ErrorReport.h"
#include "window/FormLayout.h"
#include "display/ResultGrid.h"
#include "window/WindowText.h"
#include "zav/Zav.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

TMainController::TMainController(TMainView &View, std::function<TRefreshPacer::TTime()> Now,
                                 TRecorderOptions Recording, TProgramOptions Options)
    : view_(View), pacer_(
                       *this,
                       [this] {
                           // From now on a delivery posts a new notification,
                           // then the redraw.
                           BeginRefresh();
                           WMDataReady();
                       },
                       Now),
      record_(View, std::move(Recording)),
      check_(Now, [this](int Channel) { ShowTrend(Channel); })
{
    check_.SetRecordingFile([this] { return record_.File(); });
    check_.SetOptions(Options);
    // Enter in the check window's Serial box: Run ticked as its click does,
    // the focus left in the check window.
    check_.SetTickRun([this] {
        Handle([this] {
            if (view_.RunTicked() || !view_.ControlEnabled(TFormControl::Run)) return;
            view_.SetRunTicked(true);
            RunClicked();
        });
    });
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

template <class Body>
void TMainController::Handle(Body &&Handler)
{
    Handler();
    if (auto failure = record_.TakeFailure()) throw std::runtime_error(*failure);
    if (auto failure = check_.TakeFailure()) throw std::runtime_error(*failure);
}

void TMainController::FormDestroy()
{
    Handle([this] {
        // Once the stop has returned no delivery should follow; closing the
        // gate then waits for one still in progress and turns away any
        // straggler, so nothing reaches the window after this.
        Zav_StopAcquisition();
        record_.WindowClosing();
        check_.MainWindowClosing();
        CloseDelivery();
        CloseTrends();
        // What the list still holds is shown by no one any more.
        Errors.clear();
        Errors.shrink_to_fit();
    });
}

void TMainController::TestCheckClick()
{
    Handle([this] { RunClicked(); });
}

void TMainController::RunClicked()
{
    // The health line follows the box, also when the click ends early.
    try {
        ::TestCheckClick(view_, [this](const TRunStart &Start) {
            check_.RunStarting(Start);
            record_.RunStarting(Start);
        });
    } catch (...) {
        FollowRun();
        throw;
    }
    RefreshNow();
    FollowRun();
}

void TMainController::RecordCheckClick()
{
    Handle([this] { RecordClicked(); });
}

void TMainController::RecordClicked()
{
    const bool running = view_.RunTicked();
    record_.RecordClicked(view_.RecordTicked(), running);
    // The line gains or loses the recording at once, not a second later.
    if (running) ShowHealth();
}

bool TMainController::KeyPressed(const TKeyPress &Press)
{
    const TKeyAction action = KeyAction(Press);
    if (action == TKeyAction::None) return false;
    RunGuarded([&] { Handle([&] { Act(action); }); });
    return true;
}

void TMainController::Act(TKeyAction Action)
{
    switch (Action) {
    case TKeyAction::None:
        return;
    case TKeyAction::ToggleRun:
        return Toggle(TFormControl::Run);
    case TKeyAction::FocusThreshold:
        // The label's accelerator: only while the box can take the focus.
        if (view_.ControlEnabled(TFormControl::Threshold)) view_.FocusControl(TFormControl::Threshold);
        return;
    case TKeyAction::ToggleRecord:
        return Toggle(TFormControl::Record);
    case TKeyAction::OpenCheck:
        view_.FocusControl(TFormControl::Check);
        return CheckClick();
    }
}

void TMainController::CheckClick()
{
    if (check_.IsOpen()) {
        check_.Raise();
        return;
    }
    check_.Opened(view_.OpenCheckWindow({CheckWindowCaption, CheckDesignWidth, CheckDesignHeight, check_.Results()}),
                  view_.RunTicked());
}

void TMainController::Toggle(TFormControl Box)
{
    // At once, as a click does: the toolkit's animated press would swallow
    // the presses that come while it waits.
    if (!view_.ControlEnabled(Box)) return;
    view_.FocusControl(Box);
    if (Box == TFormControl::Record) {
        view_.SetRecordTicked(!view_.RecordTicked());
        RecordClicked();
    } else {
        view_.SetRunTicked(!view_.RunTicked());
        RunClicked();
    }
}

void TMainController::FollowRun()
{
    check_.RunChanged(view_.RunTicked());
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
    try {
        {
            std::lock_guard lock(DataMutex);
            view_.PaintGridNow();
            view_.SetErrorCaption(ErrorCaptionText(Errors));
            for (const TTrend &trend : trends_) trend.View->Redraw();
        }
        // Outside the lock: the check keeps its own, and the deliveries
        // need not wait for it.
        check_.Refresh();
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
        Handle([this] {
            record_.Poll();
            UpdateHealth();
        });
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
    const TTrendOpening opening{Channel, TrendWindowCaption(Channel), TrendDesignWidth, TrendDesignHeight,
                                static_cast<int>(trends_.size())};
    TTrendView &window = view_.OpenTrendWindow(opening, *trace);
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

void TMainController::RefreshNow()
{
    // The run control's refresh shows at once, whatever the pacing.
    pacer_.RedrawingNow();
    WMDataReady();
}
