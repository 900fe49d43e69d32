#include "display/RefreshPacer.h"

#include <cmath>
#include <cstdint>
#include <utility>

TRefreshPacer::TDuration TRefreshPacer::FrameOf(double RefreshRate) noexcept
{
    // Platforms that cannot tell give 0; anything far outside what screens
    // do is a misreading too.
    const double rate = std::isfinite(RefreshRate) && RefreshRate >= 10 && RefreshRate <= 1000
                            ? RefreshRate
                            : DefaultRefreshRate;
    // Rounded up to whole nanoseconds: rounded down, a frame would be a
    // little short and the redraws a little faster than the screen.
    return std::chrono::duration_cast<TDuration>(std::chrono::nanoseconds(static_cast<std::int64_t>(std::ceil(1e9 / rate))));
}

TRefreshPacer::TRefreshPacer(TRefreshTimer &Timer, std::function<void()> Redraw, std::function<TTime()> Now)
    : timer_(Timer), redraw_(std::move(Redraw)), now_(std::move(Now))
{
}

void TRefreshPacer::SetRefreshRate(double RefreshRate) noexcept
{
    frame_ = FrameOf(RefreshRate);
}

void TRefreshPacer::Notified()
{
    if (due_) return;  // merged into the redraw already waiting
    const TTime now = now_();
    if (!lastBegan_ || now - *lastBegan_ >= frame_) {
        Serve(now);
        return;
    }
    due_ = *lastBegan_ + frame_;
    timer_.StartTimer(*due_ - now);
}

void TRefreshPacer::TimerFired()
{
    if (!due_) return;
    const TTime now = now_();
    if (now < *due_) {
        timer_.StartTimer(*due_ - now);
        return;
    }
    // Counted from the boundary it was due at rather than from when the timer
    // got round to it: a timer that keeps whole milliseconds, or a busy
    // moment, then delays this redraw but not the frames after it. One that
    // comes a whole frame late starts afresh from now.
    const TTime boundary = *due_;
    due_.reset();
    Serve(now - boundary < frame_ ? boundary : now);
}

void TRefreshPacer::RedrawingNow()
{
    lastBegan_ = now_();
}

void TRefreshPacer::Serve(TTime Began)
{
    lastBegan_ = Began;
    redraw_();
}
