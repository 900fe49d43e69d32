/*
 * Folds blocks one at a time into running statistics and reads the figures back from them.
 * TCheckStats::Add passes a block to each channel, to the stream's timing and to the pairs and
 * spectra, then discards the cached pair summary, which the new block has outdated. Channels and
 * stream both keep their mean and spread in TScaledMoments, where a number must fit the frame, by
 * Grow if need be, before it is folded. Readings are optional and empty when too few blocks or
 * values have come. Value and Figures reach them through the rows of the statistics table.
 */
#include "check/CheckStats.h"

#include "check/Statistics.h"

#include <algorithm>
#include <charconv>
#include <cmath>

std::optional<TStatistic> StatisticNamed(std::string_view Name, bool Stream)
{
    for (const TStatisticRow &row : Statistics)
        if ((row.Kind == TStatisticKind::Stream) == Stream && row.Name == Name) return row.Statistic;
    return std::nullopt;
}

void TScaledMoments::Grow(double Value) noexcept
{
    // ilogb puts the scaled value between 1 and 2 in magnitude: 10 has exponent 3 and becomes 10 /
    // 8 = 1.25. The lower bound keeps the frame from shrinking.
    const int exponent = std::clamp(std::ilogb(Value), exponent_, 1023);
    const int by = exponent - exponent_;
    mean_ = std::ldexp(mean_, -by);
    // A sum of squares scales by the square of the factor: when the unit grows 8 times, the mean
    // is divided by 8 and this by 64.
    m2_ = std::ldexp(m2_, -2 * by);
    exponent_ = exponent;
    factor_ = std::ldexp(1.0, -exponent);
}

double TScaledMoments::Unscaled(double Scaled) const
{
    return std::ldexp(Scaled, exponent_);
}

// Count must be at least 2, which the callers check. The root is taken in the frame because the
// variance in the numbers' own units could overflow: deviations near 1e200 have squares near
// 1e400.
double TScaledMoments::Std(std::uint64_t Count) const
{
    // m2_ is a sum of squares, so not below 0 but for rounding.
    return Unscaled(std::sqrt(std::max(m2_, 0.0) / static_cast<double>(Count - 1)));
}

void TChannelStats::Add(double Seconds, double Value) noexcept
{
    Add(Seconds, Value, 1.0 / static_cast<double>(count_ + 1));
}

void TChannelStats::Add(double Seconds, double Value, double Reciprocal) noexcept
{
    ++blocks_;
    if (!std::isfinite(Value)) {
        if (std::isnan(Value))
            ++missing_;
        else
            ++infinite_;
        // Equal values on both sides of a missing one are thus two runs, not one.
        inRun_ = false;
        return;
    }
    ++count_;
    double scaled = moments_.Scaled(Value);
    if (!TScaledMoments::Fits(scaled)) [[unlikely]] {
        // A greater binary exponent than any before: the frame grows to it,
        // and the origin moves to this value, so that an offset of this
        // size beside small noise keeps the noise's digits.
        moments_.Grow(Value);
        scaled = moments_.Scaled(Value);
        // The mean is kept relative to the origin, so it moves by old origin less new; the squared
        // deviations do not change. With 1 then 10, the frame's unit becomes 8 and the mean shifts
        // by 0.125 - 1.25 = -1.125. Folding 10 as offset 0 halves that to -0.5625, and Mean gives
        // (1.25 - 0.5625) * 8 = 5.5.
        moments_.Shift(moments_.Scaled(origin_) - scaled);
        origin_ = Value;
        originScaled_ = scaled;
    }
    moments_.Add(scaled - originScaled_, Reciprocal);
    if (count_ == 1) {
        min_ = max_ = Value;
    } else {
        min_ = std::min(min_, Value);
        max_ = std::max(max_, Value);
    }
    if (!inRun_ || Value != runValue_) {
        inRun_ = true;
        runValue_ = Value;
        runStart_ = Seconds;
    }
    // A run's first value adds a length of 0; equal values at 1.0, 1.5 and 2.0 s make 1.0 s.
    longestRun_ = std::max(longestRun_, Seconds - runStart_);
}

std::optional<double> TChannelStats::Mean() const
{
    if (count_ == 0) return std::nullopt;
    return moments_.Unscaled(originScaled_ + moments_.ScaledMean());
}

std::optional<double> TChannelStats::Std() const
{
    if (count_ < 2) return std::nullopt;
    return moments_.Std(count_);
}

std::optional<double> TChannelStats::Min() const
{
    if (count_ == 0) return std::nullopt;
    return min_;
}

std::optional<double> TChannelStats::Max() const
{
    if (count_ == 0) return std::nullopt;
    return max_;
}

std::optional<double> TChannelStats::Pp() const
{
    if (count_ == 0) return std::nullopt;
    // Infinite when the extremes are further apart than a double can hold, as -1.5e308 and 1.5e308
    // are.
    return max_ - min_;
}

std::optional<double> TChannelStats::StuckSeconds() const
{
    if (count_ == 0) return std::nullopt;
    return longestRun_;
}

void TStreamStats::Add(double Seconds, bool Short) noexcept
{
    if (Short) ++short_;
    // The frame never shrinks, so once this time fits, the previous one still does and both can be
    // scaled below.
    if (!TScaledMoments::Fits(intervals_.Scaled(Seconds))) [[unlikely]]
        intervals_.Grow(Seconds);
    if (blocks_ == 0) {
        first_ = Seconds;
    } else {
        // Beyond a double (times of opposite signs near the largest) it is
        // infinite, as the longest gap then is.
        gap_ = std::max(gap_, Seconds - last_);
        // blocks_ does not yet count this block, so it equals the number of intervals including
        // this one: 1 at the second block.
        intervals_.Add(intervals_.Scaled(Seconds) - intervals_.Scaled(last_),
                       1.0 / static_cast<double>(blocks_));
    }
    last_ = Seconds;
    ++blocks_;
}

std::optional<double> TStreamStats::Rate() const
{
    // Blocks that all share one time, or end before they began, have no rate.
    if (blocks_ < 2 || !(last_ > first_)) return std::nullopt;
    // The span in the frame, where it cannot overflow; the scaling is
    // exact, so this is (blocks - 1) / (last - first) rounded once.
    const double span = intervals_.Scaled(last_) - intervals_.Scaled(first_);
    // Blocks per frame unit, to blocks per second: scaled as a time is,
    // the other way.
    return intervals_.Scaled(static_cast<double>(blocks_ - 1) / span);
}

std::optional<double> TStreamStats::JitterSeconds() const
{
    // Three blocks give two intervals, the fewest with a sample deviation.
    if (blocks_ < 3) return std::nullopt;
    return intervals_.Std(blocks_ - 1);
}

std::optional<double> TStreamStats::GapSeconds() const
{
    if (blocks_ < 2) return std::nullopt;
    return gap_;
}

std::optional<double> TStreamStats::FirstSeconds() const
{
    if (blocks_ == 0) return std::nullopt;
    return first_;
}

std::optional<double> TStreamStats::LastSeconds() const
{
    if (blocks_ == 0) return std::nullopt;
    return last_;
}

void TCheckStats::Add(double Seconds, const double *Values, std::size_t Count, bool Short) noexcept
{
    const std::size_t covered = std::min<std::size_t>(Count, ChannelCount);
    // Channels mostly hold as many values as each other: one division for
    // all of them.
    std::uint64_t count = 0;
    double reciprocal = 1;
    for (std::size_t i = 0; i < covered; ++i) {
        // At least 1, so the first channel always works out its reciprocal. Channels at 9, 9 and 8
        // values share 1/10 for the first two and divide again for the third.
        const std::uint64_t next = channels_[i].Values() + 1;
        if (next != count) {
            count = next;
            reciprocal = 1.0 / static_cast<double>(count);
        }
        channels_[i].Add(Seconds, Values[i], reciprocal);
    }
    // Counting the uncovered channels as missing keeps Blocks() equal across channels and ends
    // their runs of equal values.
    for (std::size_t i = covered; i < ChannelCount; ++i) channels_[i].Add(Seconds, std::nan(""));
    stream_.Add(Seconds, Short);
    // The pairs and spectra take all 128: a short block's uncovered
    // channels as missing.
    if (covered == ChannelCount) {
        pairs_.Add(Values);
        spectra_.Add(Values);
    } else {
        std::array<double, ChannelCount> whole;
        std::fill(whole.begin(), whole.end(), std::nan(""));
        std::copy(Values, Values + covered, whole.begin());
        pairs_.Add(whole.data());
        spectra_.Add(whole.data());
    }
    summary_.Forget();
}

TPairSummaryCache::TPairSummaryCache(const TPairSummaryCache &Other)
{
    // Another thread may be filling the other's cache through its const Of, so even copying from
    // it needs its lock.
    std::lock_guard lock(Other.mutex_);
    summary_ = Other.summary_;
}

TPairSummaryCache &TPairSummaryCache::operator=(const TPairSummaryCache &Other)
{
    if (this != &Other) {
        // Both locks are taken together, so two crossing assignments cannot deadlock;
        // self-assignment is excluded above, as it would lock one mutex twice.
        std::scoped_lock lock(mutex_, Other.mutex_);
        summary_ = Other.summary_;
    }
    return *this;
}

// The summary is worked out under the lock, so a second reader waits and reuses it. The reference
// outlives the lock and holds only until Forget or an assignment, so no block may be added while
// it is in use.
const TPairSummary &TPairSummaryCache::Of(const TPairStats &Pairs) const
{
    std::lock_guard lock(mutex_);
    if (!summary_) summary_ = Pairs.Summary();
    return *summary_;
}

void TPairSummaryCache::Forget()
{
    std::lock_guard lock(mutex_);
    summary_.reset();
}

std::optional<double> ParseMainsHz(std::string_view Text)
{
    double hz = 0;
    const auto result = std::from_chars(Text.data(), Text.data() + Text.size(), hz);
    // The whole text must be the number: "50Hz" stops early and is refused. The negated
    // comparisons also refuse "nan", and the upper limit "inf", both of which from_chars accepts.
    if (Text.empty() || result.ec != std::errc() || result.ptr != Text.data() + Text.size() || !(hz > 0) ||
        !(hz <= MaxMainsHz))
        return std::nullopt;
    return hz;
}

bool TCheckStats::MainsMeasurable() const
{
    const auto rate = stream_.Rate();
    // At 50 Hz this takes 100 blocks a second; without a rate yet, the answer is false.
    return rate && *rate >= 2 * settings_.MainsHz;
}

std::array<std::optional<double>, ChannelCount> TCheckStats::Figures(TStatistic Statistic) const
{
    std::array<std::optional<double>, ChannelCount> figures;
    for (int channel = 0; channel < ChannelCount; ++channel)
        figures[static_cast<std::size_t>(channel)] = RowOf(Statistic).Read(*this, channel);
    return figures;
}

std::optional<double> TCheckStats::Value(TStatistic Statistic, int Channel) const
{
    // A channel out of range reads the nearest one, not past the array: -1 gives channel 0.
    return RowOf(Statistic).Read(*this, std::clamp(Channel, 0, ChannelCount - 1));
}
