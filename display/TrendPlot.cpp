/*
 * Draws one channel's samples against a 30-second time axis. PaintTrend copies the samples under
 * the lock and hands them to DrawTrend, which gets a range and tick values from ValueAxisFor,
 * measures the tick texts to place the plot, then paints from back to front: frame and ticks,
 * average lines, latest points, key. RoundStep picks the distance between ticks and Fraction turns
 * a value into a height. A NaN leaves a gap, while an infinity does not count toward the range but
 * is drawn at the plot's edge.
 */
#include "display/TrendPlot.h"

#include "state/ChannelTable.h"
#include "state/Clock.h"
#include "numbers/DecimalSeparator.h"
#include "state/FloatClass.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>

namespace {

constexpr double Largest = std::numeric_limits<double>::max();
constexpr int SpanSeconds = 30;
constexpr int TimeTickSeconds = 5;
constexpr int MaxTicks = 12;

bool IsShown(double Value)
{
    return !IsNaN(Value) && std::isfinite(Value);
}

// 10 to the power Exponent, as the nearest double. std::pow is not exact
// everywhere: MinGW-w64's gives 0.010000000000000002 for 10^-2.
double PowerOfTen(int Exponent)
{
    // The charconv calls do not depend on the locale: -2 becomes "1e-2", which is read back as
    // 0.01.
    char text[16];
    const auto written = std::to_chars(text, text + sizeof text, Exponent);
    std::string number = "1e" + std::string(text, written.ptr);
    double value = 0;
    std::from_chars(number.data(), number.data() + number.size(), value);
    return value;
}

// 1, 2 or 5 times a power of ten, the smallest such at or above Raw.
double RoundStep(double Raw)
{
    // Raw must be above 0 for the logarithm to be finite. Raw 1.88 has magnitude 1 and gives 2;
    // Raw 0.8 has magnitude 0.1, is 8 of those, and gives 10 * 0.1 = 1.
    const double magnitude = PowerOfTen(static_cast<int>(std::floor(std::log10(Raw))));
    // (With a little slack: 0.2 / 0.1 is a hair above 2.)
    const double normal = Raw / magnitude * (1 - 1e-12);
    const double factor = normal <= 1 ? 1 : normal <= 2 ? 2 : normal <= 5 ? 5 : 10;
    return std::min(factor * magnitude, Largest);
}

// Where Value lies between Low (0) and High (1), computed on halves so that
// no difference overflows even across the whole range of doubles.
double Fraction(double Value, double Low, double High)
{
    const double span = High / 2 - Low / 2;
    // An empty range puts every value in the middle; past this line Low is below High, as
    // std::clamp needs. Value 3 between 2 and 6 gives (1.5 - 1) / 2 = 0.25.
    if (!(span > 0)) return 0.5;
    return (std::clamp(Value, Low, High) / 2 - Low / 2) / span;
}

std::string WithSeparator(std::string Text, const std::string &Separator)
{
    if (const auto dot = Text.find('.'); dot != std::string::npos) Text.replace(dot, 1, Separator);
    return Text;
}

} // namespace

TValueAxis ValueAxisFor(const std::vector<TTraceSample> &Samples)
{
    double low = Largest, high = -Largest;
    bool any = false;
    for (const auto &sample : Samples) {
        for (const double value : {sample.Latest, sample.Avg16, sample.Avg256}) {
            if (!IsShown(value)) continue;
            low = std::min(low, value);
            high = std::max(high, value);
            any = true;
        }
    }
    TValueAxis axis;
    if (any) {
        // A flat signal, or one whose swing is lost in the precision of its
        // size or below the normal doubles, gets a band of a tenth of its
        // value either side, at least 1 wide.
        if (high / 2 - low / 2 <=
            std::max(std::abs(low), std::abs(high)) / 2 * 1e-9 + std::numeric_limits<double>::min()) {
            // Without the pad the step would come from a range of 0 or nearly so. A steady 20 gets
            // 18 to 22 and a step of 1; a steady 0 gets -0.5 to 0.5, which the rounding below
            // widens further.
            const double pad = std::max(std::abs(low) / 10, 0.5);
            low = std::max(low - pad, -Largest);
            high = std::min(high + pad, Largest);
        }
        // About five steps cover the range; dividing before subtracting keeps it from overflowing.
        // For 0.3 to 9.7 the raw step 1.88 becomes 2, and the axis runs from 0 to 10.
        axis.Step = RoundStep(high / 5 - low / 5);
        axis.Min = std::max(std::floor(low / axis.Step) * axis.Step, -Largest);
        axis.Max = std::min(std::ceil(high / axis.Step) * axis.Step, Largest);
    }
    // Each tick is computed from its whole number k, so rounding errors do not add up. An end held
    // at the largest double need not be a multiple of Step, hence the rounding inward here.
    const double first = std::ceil(axis.Min / axis.Step), last = std::floor(axis.Max / axis.Step);
    for (double k = first; k <= last && axis.Ticks.size() < MaxTicks; ++k)
        axis.Ticks.push_back(k == 0 ? 0.0 : k * axis.Step);
    return axis;
}

std::string TickText(double Value, double Step, const std::string &Separator)
{
    char buffer[64];
    // Step 0.2 gives ceil(0.699) = 1 decimal, 0.05 gives 2. The 1e-9 keeps a logarithm a hair
    // above a whole number from adding a decimal.
    const int decimals = Step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(Step) - 1e-9));
    // Within these limits the fixed form takes at most 32 characters and fits the buffer; larger
    // values and finer steps get six significant digits instead.
    if (std::abs(Value) < 1e15 && decimals <= 15) {
        const auto result =
            std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::fixed, decimals);
        std::string text(buffer, result.ptr);
        // A negative value that rounds to zero would read "-0.0"; zero is written without a sign.
        if (text.find_first_not_of("-0.") == std::string::npos) text = decimals ? "0." + std::string(decimals, '0') : "0";
        return WithSeparator(text, Separator);
    }
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::general, 6);
    return WithSeparator(std::string(buffer, result.ptr), Separator);
}

void DrawTrend(TCanvas &Canvas, int Width, int Height, const std::vector<TTraceSample> &Samples,
               std::int64_t Now, const TTrendStyle &Style, const std::string &Separator)
{
    Canvas.AssignFont(Style.Font);
    Canvas.SetBrushColor(Style.Background);
    Canvas.SetFontColor(Style.Text);
    Canvas.FillRect({0, 0, Width, Height});

    const TValueAxis axis = ValueAxisFor(Samples);
    std::vector<std::string> labels;
    int labelWidth = 0;
    const int lineHeight = Canvas.TextExtent("0").cy;
    for (const double tick : axis.Ticks) {
        labels.push_back(TickText(tick, axis.Step, Separator));
        labelWidth = std::max(labelWidth, Canvas.TextExtent(labels.back()).cx);
    }
    // A row for the key above the plot, a row for the seconds below it.
    const TRect plot{labelWidth + 10, lineHeight + 8, Width - 16, Height - lineHeight - 10};
    if (plot.Right - plot.Left < 10 || plot.Bottom - plot.Top < 10) return;
    const int plotWidth = plot.Right - plot.Left, plotHeight = plot.Bottom - plot.Top;

    const auto yOf = [&](double Value) {
        // Callers keep NaN out, as it has no row. Rows count downward: fraction 0 is the row
        // Bottom - 1, fraction 1 is Top.
        const double fraction = std::isinf(Value) ? (Value > 0 ? 1.0 : 0.0) : Fraction(Value, axis.Min, axis.Max);
        return plot.Bottom - 1 - static_cast<int>(std::lround(fraction * (plotHeight - 1)));
    };
    const std::int64_t span = std::int64_t{SpanSeconds} * 1'000'000'000;
    const auto xOf = [&](std::int64_t Time) {
        // A sample 15 s old gets 0.5, the middle; one older than the span lands on the left edge,
        // one later than Now on the right.
        const double fraction = 1.0 - static_cast<double>(std::clamp<std::int64_t>(Now - Time, 0, span)) / span;
        return plot.Left + static_cast<int>(std::lround(fraction * (plotWidth - 1)));
    };

    // Axes, ticks and their texts.
    Canvas.SetPenColor(Style.Frame);
    const TPoint frame[] = {{plot.Left, plot.Top},
                            {plot.Left, plot.Bottom - 1},
                            {plot.Right - 1, plot.Bottom - 1}};
    Canvas.Polyline(frame, 3);
    for (std::size_t k = 0; k < axis.Ticks.size(); ++k) {
        const int y = yOf(axis.Ticks[k]);
        const TPoint tick[] = {{plot.Left - 4, y}, {plot.Left, y}};
        Canvas.Polyline(tick, 2);
        const TSize extent = Canvas.TextExtent(labels[k]);
        const TRect cell{plot.Left - 6 - extent.cx, y - extent.cy / 2, plot.Left - 6, y - extent.cy / 2 + extent.cy};
        Canvas.TextRect(cell, cell.Left, cell.Top, labels[k]);
    }
    for (int seconds = -SpanSeconds; seconds <= 0; seconds += TimeTickSeconds) {
        const int x = plot.Left + (plotWidth - 1) * (seconds + SpanSeconds) / SpanSeconds;
        const TPoint tick[] = {{x, plot.Bottom - 1}, {x, plot.Bottom + 3}};
        Canvas.Polyline(tick, 2);
        const std::string text = std::to_string(seconds) + " s";
        const TSize extent = Canvas.TextExtent(text);
        // Centred under its tick, but moved left where it would pass the surface's right edge.
        const int left = std::min(x - extent.cx / 2, Width - extent.cx);
        const TRect cell{left, plot.Bottom + 4, left + extent.cx, plot.Bottom + 4 + extent.cy};
        Canvas.TextRect(cell, cell.Left, cell.Top, text);
    }

    // The averages as lines, broken where a value is missing.
    const auto drawLine = [&](double TTraceSample::*Field, TColor Color) {
        Canvas.SetPenColor(Color);
        std::vector<TPoint> run;
        const auto flush = [&] {
            // A value between two gaps is a run of one point, doubled so that the line has two
            // ends.
            if (run.size() == 1) run.push_back(run.front());
            if (!run.empty()) Canvas.Polyline(run.data(), run.size());
            run.clear();
        };
        for (const auto &sample : Samples) {
            const double value = sample.*Field;
            if (IsNaN(value)) {
                flush();
                continue;
            }
            run.push_back({xOf(sample.Time), yOf(value)});
        }
        flush();
    };
    // Later marks cover earlier ones, so the order here decides what stays visible.
    drawLine(&TTraceSample::Avg256, Style.Avg256);
    drawLine(&TTraceSample::Avg16, Style.Avg16);

    // The latest values as points on top.
    Canvas.SetBrushColor(Style.Points);
    for (const auto &sample : Samples) {
        if (IsNaN(sample.Latest)) continue;
        const int x = xOf(sample.Time), y = yOf(sample.Latest);
        Canvas.FillRect({x - 1, y - 1, x + 2, y + 2});
    }

    // What is what, above the plot on the right: a sample of each mark and
    // its name.
    struct TKey {
        const char *Name;
        TColor Color;
        bool Line;
    };
    const TKey keys[] = {{"latest", Style.Points, false}, {"1/16", Style.Avg16, true}, {"1/256", Style.Avg256, true}};
    constexpr int Swatch = 12, Gap = 4, Spacing = 10;
    int x = plot.Right - 2;
    const int y = 3;
    // The row is laid out leftwards from the right edge, so the last key is placed first and the
    // result reads in array order.
    for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) {
        const TSize extent = Canvas.TextExtent(key->Name);
        x -= extent.cx;
        Canvas.SetBrushColor(Style.Background);
        Canvas.TextRect({x, y, x + extent.cx, y + extent.cy}, x, y, key->Name);
        x -= Gap + Swatch;
        const int middle = y + extent.cy / 2;
        Canvas.FillRect({x, y, x + Swatch, y + extent.cy});
        if (key->Line) {
            Canvas.SetPenColor(key->Color);
            const TPoint line[] = {{x, middle}, {x + Swatch - 1, middle}};
            Canvas.Polyline(line, 2);
        } else {
            Canvas.SetBrushColor(key->Color);
            Canvas.FillRect({x + Swatch / 2 - 1, middle - 1, x + Swatch / 2 + 2, middle + 2});
        }
        x -= Spacing;
    }
}

void PaintTrend(TCanvas &Canvas, int Width, int Height, const TChannelTrace &Trace, const TTrendStyle &Style)
{
    std::vector<TTraceSample> samples;
    const std::int64_t now = ClockNow();
    {
        // The lock covers only the copy, so the slower drawing does not hold up other users of the
        // mutex.
        std::lock_guard lock(DataMutex);
        samples = Trace.Snapshot(now);
    }
    DrawTrend(Canvas, Width, Height, samples, now, Style, DecimalSeparator());
}
