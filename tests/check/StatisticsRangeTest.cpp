// The statistics over the whole range of a double, in every order the values
// may come in, against the plain two-pass formulas in long double (whose
// range holds any sum or square of doubles): within six significant digits,
// or within 1e-12 of the largest magnitude delivered where that is looser;
// infinite where the true figure is beyond a double; never NaN.
#include "check/CheckStats.h"
#include "tests/support/ParamNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// Close enough to DBL_MAX, about 1.797e308, that the difference of Huge and -Huge, 3.4e308, is
// infinite in a double, yet far enough below it that noise of 1e305 around Huge stays finite.
constexpr double Huge = 1.7e308;

// The reference figures need squares of doubles to stay finite. With a 16384 exponent limit
// against 2 * 1024 this holds; where long double is the same type as double it does not, and both
// tests skip.
bool LongDoubleHoldsSquares()
{
    return std::numeric_limits<long double>::max_exponent > 2 * std::numeric_limits<double>::max_exponent;
}

// Figures of the finite values alone. Largest is the greatest magnitude among them and sets the
// absolute tolerance in Agrees. With Count at 0 the other zeros mean nothing.
struct TExact {
    long double Mean = 0, Std = 0, Min = 0, Max = 0, Largest = 0;
    std::size_t Count = 0;
};

TExact TwoPass(const std::vector<double> &Values)
{
    TExact e;
    long double sum = 0;
    for (const double v : Values) {
        if (!std::isfinite(v)) continue;
        // Count is still 0 at the first finite value, which therefore seeds Min and Max in place
        // of their initial 0. This relies on Count being raised last in the loop.
        if (e.Count == 0 || v < e.Min) e.Min = v;
        if (e.Count == 0 || v > e.Max) e.Max = v;
        e.Largest = std::max(e.Largest, std::fabs(static_cast<long double>(v)));
        sum += v;
        ++e.Count;
    }
    if (e.Count == 0) return e;
    const auto n = static_cast<long double>(e.Count);
    e.Mean = sum / n;
    long double squares = 0, deviations = 0;
    for (const double v : Values) {
        if (!std::isfinite(v)) continue;
        squares += (v - e.Mean) * (v - e.Mean);
        deviations += v - e.Mean;
    }
    // The deviations would sum to zero about a perfect mean, so their square over n takes out what
    // a rounded mean added. For 1, 3, 5 with the mean taken as 3.1, squares is 8.03 and deviations
    // -0.3; 8.03 - 0.09 / 3 = 8, and 8 / 2 gives a Std of 2.
    if (e.Count > 1) e.Std = std::sqrt((squares - deviations * deviations / n) / (n - 1));
    return e;
}

// Got agrees with Exact: both beyond a double (the same infinity), or within
// 1e-6 of it, or within 1e-12 of the largest magnitude where that is looser.
::testing::AssertionResult Agrees(const char *What, double Got, long double Exact, long double Largest)
{
    // Tested first because each comparison below is false for a NaN, which would then be reported
    // as a plain mismatch.
    if (std::isnan(Got)) return ::testing::AssertionFailure() << What << " is NaN, exactly " << static_cast<double>(Exact);
    if (std::fabs(Exact) > static_cast<long double>(DBL_MAX)) {
        if (std::isinf(Got) && (Got > 0) == (Exact > 0)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << What << " " << Got << ", exactly beyond a double: "
                                             << static_cast<long double>(Exact);
    }
    // The absolute part matters where large values cancel: a mean of exactly 0 among values of
    // 1e308 allows 1e296, while the relative part alone would allow nothing. A caller passing 0 as
    // Largest asks for the relative test only. An infinite Got with a finite Exact fails here, its
    // difference being infinite.
    const long double tolerance = std::max(1e-6L * std::fabs(Exact), 1e-12L * Largest);
    if (std::fabs(static_cast<long double>(Got) - Exact) <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << What << " " << Got << ", exactly " << Exact << " (tolerance "
                                         << tolerance << ")";
}

std::vector<double> Noisy(std::size_t Count, double Offset, double Noise, unsigned Seed)
{
    std::mt19937_64 random(Seed);
    std::normal_distribution<double> normal(0.0, Noise);
    std::vector<double> values(Count);
    for (double &v : values) v = Offset + normal(random);
    return values;
}

std::vector<double> Then(std::vector<double> First, const std::vector<double> &Rest)
{
    First.insert(First.end(), Rest.begin(), Rest.end());
    return First;
}

// Even positions are positive, so an odd Count leaves one value uncancelled: 1001 values of Huge
// have a mean of Huge / 1001, not 0.
std::vector<double> Alternating(std::size_t Count, double Magnitude)
{
    std::vector<double> values(Count);
    for (std::size_t i = 0; i < Count; ++i) values[i] = i % 2 ? -Magnitude : Magnitude;
    return values;
}

struct TRangeCase {
    const char *Name;
    // A function rather than a vector, so the values are built when a test runs and each order
    // starts from a fresh set.
    std::function<std::vector<double>()> Values;
};

// Most rows set magnitudes far apart against each other, or sums and differences that overflow a
// double. In the last row the mean is 0 and the deviation is 1.75e308 * sqrt(4 / 3), about
// 2.02e308, so an infinite figure is the right answer.
const TRangeCase RangeCases[] = {
    {"tiny first then ordinary", [] { return Then({1e-300}, Noisy(2000, 5, 0.1, 1)); }},
    {"tiny first then huge", [] { return Then({1e-300}, Noisy(2000, 1e300, 1e297, 2)); }},
    {"denormal first then the largest", [] { return Then({4.9e-324, 1e-310}, Noisy(500, Huge, 1e305, 3)); }},
    {"alternating 1e308", [] { return Alternating(1000, 1e308); }},
    {"alternating near the largest", [] { return Alternating(1001, Huge); }},
    {"denormals beside 1e308",
     [] {
         std::vector<double> values;
         for (int i = 0; i < 300; ++i) values.insert(values.end(), {1e-310, -4.9e-324, 1e308, 2.2e-308, -1e308});
         return values;
     }},
    {"every decade",
     [] {
         std::vector<double> values;
         // An odd exponent gives a negative value, for negative exponents too, since e % 2 is then
         // -1 and still true. The top value, 1.5e308, remains finite.
         for (int e = -310; e <= 308; ++e) values.push_back((e % 2 ? -1.5 : 1.5) * std::pow(10.0, e));
         return values;
     }},
    {"zero first then large offset tiny noise", [] { return Then({0.0}, Noisy(20000, 1e9, 1e-3, 4)); }},
    {"large offset tiny noise beside one huge value",
     [] {
         auto values = Noisy(20000, 1e9, 1e-3, 5);
         values[100] = 1e300;
         return values;
     }},
    {"random bits",
     [] {
         std::mt19937_64 random(6);
         std::vector<double> values(5000);
         // Any bit pattern can come up, including infinities and NaNs, about one in 2048. TwoPass
         // passes over those, so the figures agree only if the statistics do as well.
         for (double &v : values) v = std::bit_cast<double>(random());
         return values;
     }},
    {"the largest and the least",
     [] { return std::vector<double>{DBL_MAX, -DBL_MAX, DBL_MAX, 5e-324, -DBL_MAX, 0.0}; }},
    {"std beyond a double", [] { return Alternating(4, 1.75e308); }},
};

// GoogleTest finds this overload through the type's namespace and shows the name in place of the
// object's raw bytes.
void PrintTo(const TRangeCase &Case, std::ostream *Out) { *Out << Case.Name; }

enum class TOrder { AsGiven, Reversed, Ascending, Descending, ByMagnitude, Shuffled };

const char *OrderName(TOrder Order);

void PrintTo(TOrder Order, std::ostream *Out) { *Out << OrderName(Order); }

const char *OrderName(TOrder Order)
{
    switch (Order) {
    case TOrder::AsGiven: return "as given";
    case TOrder::Reversed: return "reversed";
    case TOrder::Ascending: return "ascending";
    case TOrder::Descending: return "descending";
    case TOrder::ByMagnitude: return "by magnitude";
    case TOrder::Shuffled: break;
    }
    return "shuffled";
}

std::vector<double> Ordered(std::vector<double> Values, TOrder Order)
{
    // Puts non-finite values last and makes them equal to one another. A bare < is false for a NaN
    // against everything, which breaks the strict weak ordering std::sort requires.
    const auto finiteFirst = [](double a, double b) { return std::isfinite(a) && !std::isfinite(b); };
    switch (Order) {
    case TOrder::AsGiven: break;
    case TOrder::Reversed: std::reverse(Values.begin(), Values.end()); break;
    case TOrder::Ascending:
        std::stable_partition(Values.begin(), Values.end(), [](double v) { return std::isfinite(v); });
        std::sort(Values.begin(), Values.end(),
                  [&](double a, double b) { return finiteFirst(a, b) || (std::isfinite(a) && std::isfinite(b) && a < b); });
        break;
    case TOrder::Descending:
        std::sort(Values.begin(), Values.end(),
                  [&](double a, double b) { return finiteFirst(a, b) || (std::isfinite(a) && std::isfinite(b) && a > b); });
        break;
    case TOrder::ByMagnitude:
        std::sort(Values.begin(), Values.end(), [&](double a, double b) {
            return finiteFirst(a, b) || (std::isfinite(a) && std::isfinite(b) && std::fabs(a) < std::fabs(b));
        });
        break;
    // The fixed seed repeats the same shuffle on each run with a given standard library.
    case TOrder::Shuffled: std::shuffle(Values.begin(), Values.end(), std::mt19937_64(7)); break;
    }
    return Values;
}

class ChannelStatsOverTheRange : public ::testing::TestWithParam<std::tuple<TRangeCase, TOrder>> {};

TEST_P(ChannelStatsOverTheRange, AgreeWithTheExactFigures)
{
    if (!LongDoubleHoldsSquares()) GTEST_SKIP() << "long double here has the range of a double";
    const std::vector<double> values = Ordered(std::get<0>(GetParam()).Values(), std::get<1>(GetParam()));
    TChannelStats stats;
    // The first argument just climbs in steps of 0.05; none of the expected figures depend on it.
    for (std::size_t i = 0; i < values.size(); ++i) stats.Add(static_cast<double>(i) * 0.05, values[i]);
    const TExact exact = TwoPass(values);
    // Std divides by Count - 1, so fewer than two finite values would leave nothing to compare.
    ASSERT_GE(exact.Count, 2u);
    ASSERT_TRUE(stats.Mean() && stats.Std() && stats.Pp());
    EXPECT_TRUE(Agrees("mean", *stats.Mean(), exact.Mean, exact.Largest));
    EXPECT_TRUE(Agrees("std", *stats.Std(), exact.Std, exact.Largest));
    // Compared exactly, because the extremes are picked from the input, not computed, and the cast
    // back to double loses nothing.
    EXPECT_EQ(*stats.Min(), static_cast<double>(exact.Min));
    EXPECT_EQ(*stats.Max(), static_cast<double>(exact.Max));
    // max - min rounded once: infinite when beyond a double.
    EXPECT_TRUE(Agrees("pp", *stats.Pp(), exact.Max - exact.Min, 0));
}

INSTANTIATE_TEST_SUITE_P(Range, ChannelStatsOverTheRange,
                         ::testing::Combine(::testing::ValuesIn(RangeCases),
                                            ::testing::Values(TOrder::AsGiven, TOrder::Reversed, TOrder::Ascending,
                                                              TOrder::Descending, TOrder::ByMagnitude,
                                                              TOrder::Shuffled)),
                         [](const auto &Info) {
                             return CaseName(std::string(std::get<0>(Info.param).Name) + " " +
                                             OrderName(std::get<1>(Info.param)));
                         });

// The stream's figures from times anywhere in a double's range: a recording
// may hold any finite t_s.
struct TTimesCase {
    const char *Name;
    // In order of delivery; neighbouring entries form the intervals, which may be negative.
    std::vector<double> Times;
};

const TTimesCase TimesCases[] = {
    {"spanning the largest", {-Huge, -1e308, 0.0, 1e308, Huge}},
    {"back and forth across the range", {-Huge, Huge, -Huge, Huge, 0.0}},
    {"tiny then huge", {0.0, 1e-310, 1e-300, 0.05, 1e300, 1e308}},
    {"ordinary after a huge start", {-1e308, 0.0, 0.05, 0.1, 0.15, 0.2}},
};

void PrintTo(const TTimesCase &Case, std::ostream *Out) { *Out << Case.Name; }

class StreamStatsOverTheRange : public ::testing::TestWithParam<TTimesCase> {};

TEST_P(StreamStatsOverTheRange, AgreeWithTheExactFigures)
{
    if (!LongDoubleHoldsSquares()) GTEST_SKIP() << "long double here has the range of a double";
    const std::vector<double> &times = GetParam().Times;
    TStreamStats stream;
    for (const double t : times) stream.Add(t, false);
    std::vector<long double> intervals;
    // Starting at minus infinity lets the first interval win even when it is negative.
    long double largest = 0, gap = -INFINITY;
    for (std::size_t i = 1; i < times.size(); ++i) {
        // Widened before subtracting: from -Huge to Huge is 3.4e308, which a double subtraction
        // would turn into infinity.
        intervals.push_back(static_cast<long double>(times[i]) - times[i - 1]);
        gap = std::max(gap, intervals.back());
    }
    long double sum = 0;
    for (const long double interval : intervals) sum += interval, largest = std::max(largest, std::fabs(interval));
    const auto n = static_cast<long double>(intervals.size());
    const long double mean = sum / n;
    long double squares = 0;
    for (const long double interval : intervals) squares += (interval - mean) * (interval - mean);

    ASSERT_TRUE(stream.JitterSeconds() && stream.GapSeconds());
    // The sample deviation of the intervals. In the first row they are 0.7e308, 1e308, 1e308 and
    // 0.7e308, with mean 0.85e308, giving about 1.73e307. Each row has at least four intervals, so
    // n - 1 is not zero.
    EXPECT_TRUE(Agrees("jitter_s", *stream.JitterSeconds(), std::sqrt(squares / (n - 1)), largest));
    EXPECT_TRUE(Agrees("gap_s", *stream.GapSeconds(), gap, 0));
    // Rate is intervals over last time less first. The first row gives 4 / 3.4e308, about
    // 1.18e-308: a finite, denormal figure although the span itself is beyond a double.
    const long double span = static_cast<long double>(times.back()) - times.front();
    if (span > 0) {
        ASSERT_TRUE(stream.Rate());
        EXPECT_TRUE(Agrees("rate", *stream.Rate(), n / span, 0));
    }
}

INSTANTIATE_TEST_SUITE_P(Range, StreamStatsOverTheRange, ::testing::ValuesIn(TimesCases),
                         [](const auto &Info) { return CaseName(Info.param.Name); });

} // namespace
