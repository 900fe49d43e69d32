// When the window serves a refresh notification: at most once per frame of
// the screen it is on. Drawing faster than the screen shows gains nothing and
// holds DataMutex, and with it the library's delivery thread, for frames no
// one sees.
//
// The rule: a notification that comes a frame or more after the last redraw
// began is drawn at once (so slow deliveries are each drawn without delay);
// one that comes sooner waits for the next frame boundary, one frame after
// that redraw began, and notifications meanwhile are merged into it.
//
// A shell supplies a single-shot timer (TRefreshTimer) and, if it likes, its
// own clock; it passes notifications to Notified, the timer's expiry to
// TimerFired, and tells of a redraw it makes by itself with RedrawingNow.
// Window thread only.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

// The shell's single-shot timer.
class TRefreshTimer {
public:
    // Arms the timer to go off once, Delay (positive) from now, replacing
    // any armed before; on expiry the shell calls TRefreshPacer::TimerFired.
    // Going off late is harmless; going off early only costs a new arming.
    virtual void StartTimer(std::chrono::nanoseconds Delay) = 0;

protected:
    ~TRefreshTimer() = default;
};

class TRefreshPacer {
public:
    using TClock = std::chrono::steady_clock;
    using TTime = TClock::time_point;
    using TDuration = TClock::duration;

    // Frames per second assumed when the screen's rate cannot be read.
    static constexpr double DefaultRefreshRate = 60;

    // One frame of a screen refreshed RefreshRate times a second; a rate that
    // is not a plausible screen's (not a number, or outside 10 to 1000) gives
    // the default's frame.
    static TDuration FrameOf(double RefreshRate) noexcept;

    // Redraw is the shell's serving of a notification; Now its clock.
    TRefreshPacer(TRefreshTimer &Timer, std::function<void()> Redraw,
                  std::function<TTime()> Now = &TClock::now);

    void SetRefreshRate(double RefreshRate) noexcept;
    TDuration Frame() const noexcept { return frame_; }

    // A refresh notification arrived.
    void Notified();
    // The timer armed by this pacer went off.
    void TimerFired();
    // The shell is about to redraw outside the pacing (a redraw that must
    // show at once); it counts as the last redraw. A redraw already waiting
    // for its frame boundary still comes.
    void RedrawingNow();

    // Whether a notification waits for its frame boundary.
    bool Waiting() const noexcept { return due_.has_value(); }

private:
    void Serve(TTime Began);

    TRefreshTimer &timer_;
    std::function<void()> redraw_;
    std::function<TTime()> now_;
    TDuration frame_ = FrameOf(DefaultRefreshRate);
    std::optional<TTime> lastBegan_;
    std::optional<TTime> due_;
};
