// The pacing of refreshes, on a clock and a timer the test moves by hand: a
// screen of 50 frames a second, so one frame is 20 ms.
#include "display/RefreshPacer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace {

using namespace std::chrono_literals;
using TTime = TRefreshPacer::TTime;
using std::chrono::microseconds;

constexpr double TestRate = 50;
// One second divided by TestRate. The delays in the table below are worked out for 20 ms, so the
// rate, this value and the table change together.
constexpr microseconds Frame = 20ms;

class TFakeTimer : public TRefreshTimer {
public:
    // Nothing goes off by itself: the delay is only noted, and the test calls TimerFired at the
    // times it chooses.
    void StartTimer(std::chrono::nanoseconds Delay) override { Armed.push_back(Delay); }
    std::vector<std::chrono::nanoseconds> Armed;
};

// A pacer on a fake clock, recording when it redraws and when it arms the
// timer; times are microseconds from an arbitrary origin.
struct TPacedWindow {
    TPacedWindow()
    {
        Pacer.SetRefreshRate(TestRate);
    }
    void At(microseconds Time) { Now = TTime(Time); }
    std::vector<microseconds> RedrawTimes() const
    {
        std::vector<microseconds> times;
        for (TTime t : Redraws) times.push_back(std::chrono::duration_cast<microseconds>(t.time_since_epoch()));
        return times;
    }

    TTime Now{microseconds(1'000'000)};
    std::vector<TTime> Redraws;
    TFakeTimer Timer;
    // Declared last because members are initialised in order and the pacer is given Timer. Its
    // lambdas hold this, so a copied or moved window would go on using the old object's clock and
    // list.
    TRefreshPacer Pacer{Timer, [this] { Redraws.push_back(Now); }, [this] { return Now; }};
};

// What the shell passes to the pacer, at a time.
enum class TWhat { Notification, TimerExpiry, DirectRedraw };
// At is an offset from the origin of one second, which the test adds to steps and expected redraws
// alike.
struct TStep {
    microseconds At;
    TWhat What;
};

struct TPacingCase {
    const char *Name;
    std::vector<TStep> Steps;
    std::vector<microseconds> Redraws;     // times of the redraws served
    std::vector<microseconds> TimerDelays;  // every arming of the timer
};

constexpr auto N = TWhat::Notification;
constexpr auto T = TWhat::TimerExpiry;
constexpr auto D = TWhat::DirectRedraw;

// A waiting redraw is due 20 ms after the frame began. In the burst, the notification at 1 ms arms
// 20 - 1 = 19 ms, and those at 2, 7 and 19.999 ms arm nothing, as one is already waiting. A timer
// late by less than a frame keeps the old rhythm: after the redraw at 21.5 ms, the notification at
// 40 ms draws at once. One late by a frame or more starts a new rhythm: after 45 ms, the
// notification at 60 ms waits 5 ms, until 65.
const TPacingCase PacingCases[] = {
    {"FirstNotificationDrawsAtOnce", {{0ms, N}}, {0ms}, {}},
    {"BurstInsideOneFrameGivesOneRedrawAtTheFrameBoundary",
     {{0ms, N}, {1ms, N}, {2ms, N}, {7ms, N}, {19'999us, N}, {20ms, T}},
     {0ms, 20ms},
     {19ms}},
    {"NotificationAfterAQuietFrameDrawsAtOnce", {{0ms, N}, {50ms, N}, {100ms, N}}, {0ms, 50ms, 100ms}, {}},
    {"NotificationExactlyOneFrameLaterDrawsAtOnce", {{0ms, N}, {20ms, N}}, {0ms, 20ms}, {}},
    {"NotificationJustUnderOneFrameWaitsForTheBoundary",
     {{0ms, N}, {19'999us, N}, {20ms, T}},
     {0ms, 20ms},
     {1us}},
    {"SteadyStreamIsDrawnOncePerFrame",
     {{0ms, N}, {1ms, N}, {20ms, T}, {21ms, N}, {40ms, T}, {41ms, N}, {60ms, T}},
     {0ms, 20ms, 40ms, 60ms},
     {19ms, 19ms, 19ms}},
    {"TimerGoingOffEarlyIsArmedAgainForTheRest",
     {{0ms, N}, {5ms, N}, {18ms, T}, {20ms, T}},
     {0ms, 20ms},
     {15ms, 2ms}},
    {"LateTimerDoesNotDelayTheFramesAfterIt",
     {{0ms, N}, {5ms, N}, {21'500us, T}, {40ms, N}},
     {0ms, 21'500us, 40ms},
     {15ms}},
    {"TimerAWholeFrameLateStartsAfreshFromNow",
     {{0ms, N}, {5ms, N}, {45ms, T}, {60ms, N}, {65ms, T}},
     {0ms, 45ms, 65ms},
     {15ms, 5ms}},
    {"TimerWithNothingWaitingDoesNothing", {{0ms, N}, {30ms, T}}, {0ms}, {}},
    {"DirectRedrawCountsAsTheLastRedraw",
     {{0ms, D}, {3ms, N}, {20ms, T}},
     {20ms},
     {17ms}},
    {"DirectRedrawLeavesAWaitingRedrawToCome",
     {{0ms, N}, {5ms, N}, {10ms, D}, {20ms, T}},
     {0ms, 20ms},
     {15ms}},
};

void PrintTo(const TPacingCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class RefreshPacerTest : public ::testing::TestWithParam<TPacingCase> {};

TEST_P(RefreshPacerTest, ServesNotificationsAtMostOncePerFrame)
{
    const TPacingCase &c = GetParam();
    TPacedWindow window;
    for (const TStep &step : c.Steps) {
        // The clock is set before the call, because both the pacer and the redraw callback read it
        // during the call.
        window.At(microseconds(1'000'000) + step.At);
        switch (step.What) {
        case TWhat::Notification: window.Pacer.Notified(); break;
        case TWhat::TimerExpiry: window.Pacer.TimerFired(); break;
        // Reports a redraw made elsewhere and does not run the callback, so it leaves no entry in
        // Redraws: "DirectRedrawCountsAsTheLastRedraw" expects only the one at 20 ms.
        case TWhat::DirectRedraw: window.Pacer.RedrawingNow(); break;
        }
    }
    std::vector<microseconds> expectedRedraws;
    for (microseconds t : c.Redraws) expectedRedraws.push_back(microseconds(1'000'000) + t);
    EXPECT_EQ(window.RedrawTimes(), expectedRedraws);
    std::vector<std::chrono::nanoseconds> expectedDelays(c.TimerDelays.begin(), c.TimerDelays.end());
    // Compares the whole list, so an extra arming while a redraw is already waiting fails the
    // case, even if the redraw times come out right.
    EXPECT_EQ(window.Timer.Armed, expectedDelays);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefreshPacerTest, ::testing::ValuesIn(PacingCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// A redraw that fails still counts as one: the pacing goes on as before.
TEST(RefreshPacerFailureTest, FailedRedrawStillPacesTheNext)
{
    TTime now{1s};
    TFakeTimer timer;
    int redraws = 0;
    TRefreshPacer pacer(
        timer,
        [&] {
            // The count goes up before the throw, so the failed attempt is counted as the first
            // redraw.
            if (++redraws == 1) throw std::runtime_error("drawing failed");
        },
        [&] { return now; });
    // The exception passes through Notified to its caller; the pacer must already have noted the
    // redraw by then, or the next notification would draw at once.
    EXPECT_THROW(pacer.Notified(), std::runtime_error);
    now += 1ms;
    pacer.Notified();
    EXPECT_EQ(redraws, 1);
    EXPECT_TRUE(pacer.Waiting());
    // Now 21 ms after the failed redraw, 1 ms past the frame boundary, so the expiry draws instead
    // of arming the timer again.
    now += Frame;
    pacer.TimerFired();
    EXPECT_EQ(redraws, 2);
    EXPECT_FALSE(pacer.Waiting());
}

struct TRateCase {
    double Rate;
    std::chrono::nanoseconds Frame;
};

void PrintTo(const TRateCase &Case, std::ostream *Out)
{
    *Out << Case.Rate << " Hz";
}

class RefreshPacerFrameTest : public ::testing::TestWithParam<TRateCase> {};

// Whole nanoseconds, never shorter than the screen's frame.
TEST_P(RefreshPacerFrameTest, FrameFollowsTheScreenOrSixtyHertz)
{
    EXPECT_EQ(TRefreshPacer::FrameOf(GetParam().Rate), GetParam().Frame);
}

// 1e9 / 60 is 16,666,666.67, rounded up.
constexpr std::chrono::nanoseconds SixtyHertz{16'666'667};

// 59.94 Hz shows that the rounding is upward and not to the nearest: 1e9 / 59.94 is about
// 16,683,350.02 and gives 16,683,351. Rates from 10 to 1000 Hz are taken, both ends included;
// anything outside, NaN and infinity among them, falls back to 60 Hz.
INSTANTIATE_TEST_SUITE_P(
    Rates, RefreshPacerFrameTest,
    ::testing::Values(TRateCase{60, SixtyHertz}, TRateCase{59.94, std::chrono::nanoseconds{16'683'351}},
                      TRateCase{144, std::chrono::nanoseconds{6'944'445}}, TRateCase{10, 100ms},
                      TRateCase{1000, 1ms}, TRateCase{0, SixtyHertz}, TRateCase{-60, SixtyHertz},
                      TRateCase{9.99, SixtyHertz}, TRateCase{1001, SixtyHertz},
                      TRateCase{std::numeric_limits<double>::quiet_NaN(), SixtyHertz},
                      TRateCase{std::numeric_limits<double>::infinity(), SixtyHertz}));

} // namespace
