#include "check/CheckStats.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::string_view Names[StatisticCount] = {
    "blocks", "missing", "infinite", "mean", "std", "min", "max", "pp", "stuck_s",
    "blocks", "short", "uncounted", "rate", "jitter_s", "gap_s",
};

template <class T>
std::optional<double> AsDouble(T Value)
{
    return static_cast<double>(Value);
}

} // namespace

std::string_view StatisticName(TStatistic Statistic)
{
    return Names[static_cast<std::size_t>(Statistic)];
}

bool IsStreamStatistic(TStatistic Statistic)
{
    return Statistic >= TStatistic::StreamBlocks;
}

std::optional<TStatistic> StatisticNamed(std::string_view Name, bool Stream)
{
    for (std::size_t i = 0; i < StatisticCount; ++i) {
        const auto statistic = static_cast<TStatistic>(i);
        if (IsStreamStatistic(statistic) == Stream && Names[i] == Name) return statistic;
    }
    return std::nullopt;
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
        inRun_ = false;
        return;
    }
    ++count_;
    if (count_ == 1) {
        shift_ = Value;
        scale_ = Value == 0 ? 1.0 : std::ldexp(1.0, -std::clamp(std::ilogb(Value), -1000, 1000));
    }
    const double shifted = (Value - shift_) * scale_;
    const double delta = shifted - mean_;
    mean_ += delta * Reciprocal;
    m2_ += delta * (shifted - mean_);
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
    longestRun_ = std::max(longestRun_, Seconds - runStart_);
}

std::optional<double> TChannelStats::Mean() const
{
    if (count_ == 0) return std::nullopt;
    return shift_ + mean_ / scale_;
}

std::optional<double> TChannelStats::Std() const
{
    if (count_ < 2) return std::nullopt;
    return std::sqrt(m2_ / static_cast<double>(count_ - 1)) / scale_;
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
    if (blocks_ == 0) {
        first_ = Seconds;
    } else {
        const double interval = Seconds - last_;
        gap_ = std::max(gap_, interval);
        const double delta = interval - intervalMean_;
        intervalMean_ += delta / static_cast<double>(blocks_);
        intervalM2_ += delta * (interval - intervalMean_);
    }
    last_ = Seconds;
    ++blocks_;
}

std::optional<double> TStreamStats::Rate() const
{
    if (blocks_ < 2 || !(last_ > first_)) return std::nullopt;
    return static_cast<double>(blocks_ - 1) / (last_ - first_);
}

std::optional<double> TStreamStats::JitterSeconds() const
{
    if (blocks_ < 3) return std::nullopt;
    return std::sqrt(intervalM2_ / static_cast<double>(blocks_ - 2));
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
        const std::uint64_t next = channels_[i].Values() + 1;
        if (next != count) {
            count = next;
            reciprocal = 1.0 / static_cast<double>(count);
        }
        channels_[i].Add(Seconds, Values[i], reciprocal);
    }
    for (std::size_t i = covered; i < ChannelCount; ++i) channels_[i].Add(Seconds, std::nan(""));
    stream_.Add(Seconds, Short);
}

std::optional<double> TCheckStats::Value(TStatistic Statistic, int Channel) const
{
    const TChannelStats &c = channels_[static_cast<std::size_t>(std::clamp(Channel, 0, ChannelCount - 1))];
    switch (Statistic) {
    case TStatistic::Blocks: return AsDouble(c.Blocks());
    case TStatistic::Missing: return AsDouble(c.Missing());
    case TStatistic::Infinite: return AsDouble(c.Infinite());
    case TStatistic::Mean: return c.Mean();
    case TStatistic::Std: return c.Std();
    case TStatistic::Min: return c.Min();
    case TStatistic::Max: return c.Max();
    case TStatistic::Pp: return c.Pp();
    case TStatistic::StuckS: return c.StuckSeconds();
    case TStatistic::StreamBlocks: return AsDouble(stream_.Blocks());
    case TStatistic::Short: return stream_.ShortKnown() ? AsDouble(stream_.ShortBlocks()) : std::nullopt;
    case TStatistic::Uncounted: return stream_.UncountedKnown() ? AsDouble(stream_.Uncounted()) : std::nullopt;
    case TStatistic::Rate: return stream_.Rate();
    case TStatistic::JitterS: return stream_.JitterSeconds();
    case TStatistic::GapS: return stream_.GapSeconds();
    }
    return std::nullopt;
}
