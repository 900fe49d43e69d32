// What a check measures: per channel, the values of every block it covers,
// and for the stream, the blocks and the times they came at. Fed one block
// at a time; holds no lock and starts no thread (TCheck does that).
//
// Every time-derived figure is computed from a block's time in seconds as a
// double, the same double a recording of the same blocks holds in its t_s
// column, so that a check of a recording gives the same numbers, bit for
// bit, as the live check of the same blocks.
#pragma once

#include "check/PairStats.h"
#include "check/Spectra.h"
#include "state/ChannelTable.h"

#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// Each statistic's name, unit, kind and reading are in check/Statistics.h.
enum class TStatistic : int;
struct TReference;

// Every channel's closest partner, worked out at the first reading after a
// block and kept until the next: reading it for 128 channels would
// otherwise read every pair 128 times. A const TCheckStats may be read by
// several threads at once (two reports of one check), so the keeping is
// locked.
class TPairSummaryCache {
public:
    TPairSummaryCache() = default;
    TPairSummaryCache(const TPairSummaryCache &Other);
    TPairSummaryCache &operator=(const TPairSummaryCache &Other);
    const TPairSummary &Of(const TPairStats &Pairs) const;
    void Forget();

private:
    mutable std::mutex mutex_;
    mutable std::optional<TPairSummary> summary_;
};

// What a check's figures are taken against, fixed when it starts.
struct TCheckSettings {
    // The mains frequency, Hz: the band of mains_rms.
    double MainsHz = 50;
    // A known-good device's figures for d_mean and r_std; none: they have
    // no value.
    std::shared_ptr<const TReference> Reference;
};

// The mains frequency as given ("50", "60", "400"): a number of Hz with '.',
// above 0 and at most MaxMainsHz; nullopt when it is not one.
inline constexpr double MaxMainsHz = 100000;
std::optional<double> ParseMainsHz(std::string_view Text);

// Welford's running mean and sum of squared deviations, of numbers folded in
// a frame scaled by a power of two (exact) to the largest magnitude met so
// far, so that no difference or square of them overflows or underflows
// whatever their range. The frame only grows: rescaling the accumulators
// by a power of two is exact too, and comes at most once per binary
// exponent, so the fold costs a multiplication and a comparison more than
// the plain one.
class TScaledMoments {
public:
    // Magnitude in the frame; true when it fits (below 2), else Grow first.
    double Scaled(double Value) const noexcept { return Value * factor_; }
    static bool Fits(double Scaled) noexcept { return std::fabs(Scaled) < 2; }
    // The frame made large enough for Value (finite, not fitting).
    void Grow(double Value) noexcept;
    // Folds one number given in the frame (Scaled of it, fitting).
    void Add(double Scaled, double Reciprocal) noexcept
    {
        const double delta = Scaled - mean_;
        mean_ += delta * Reciprocal;
        m2_ += delta * (Scaled - mean_);
    }
    // Moves the mean by Scaled (in the frame): the numbers folded were
    // taken from an origin that moved by -Scaled.
    void Shift(double Scaled) noexcept { mean_ += Scaled; }
    // In the frame.
    double ScaledMean() const { return mean_; }
    // Back in the numbers' own units: infinite where beyond a double.
    double Unscaled(double Scaled) const;
    // The sample standard deviation of Count numbers, in their own units.
    double Std(std::uint64_t Count) const;

private:
    // The frame's unit is 2^exponent_, from the least normal exponent up.
    int exponent_ = -1022;
    double factor_ = 0x1p1022;  // 2^-exponent_
    double mean_ = 0, m2_ = 0;
};

class TChannelStats {
public:
    // One block's value for this channel; a channel the block did not
    // cover is passed as NaN (missing), as a recording holds it.
    void Add(double Seconds, double Value) noexcept;
    // The same, with Reciprocal = 1.0 / (Values() + 1) worked out by the
    // caller, who can share one division among channels of equal count.
    void Add(double Seconds, double Value, double Reciprocal) noexcept;

    std::uint64_t Blocks() const { return blocks_; }
    std::uint64_t Missing() const { return missing_; }
    std::uint64_t Infinite() const { return infinite_; }
    // Finite values, the ones the other statistics are taken over.
    std::uint64_t Values() const { return count_; }
    // Each has no value when there is nothing to take it over (no finite
    // value; fewer than two for the standard deviation).
    std::optional<double> Mean() const;
    std::optional<double> Std() const;  // sample, n - 1
    std::optional<double> Min() const;
    std::optional<double> Max() const;
    std::optional<double> Pp() const;
    // The longest run of equal consecutive finite values, from its first
    // block's time to its last's; a missing or infinite value ends a run.
    std::optional<double> StuckSeconds() const;

private:
    std::uint64_t blocks_ = 0, missing_ = 0, infinite_ = 0, count_ = 0;
    // The values less an origin, one of the values of the greatest binary
    // exponent met (the first such): a large offset beside small noise then
    // loses nothing to rounding. origin_ is the origin in the frame.
    TScaledMoments moments_;
    double origin_ = 0, originScaled_ = 0;
    double min_ = 0, max_ = 0;
    bool inRun_ = false;
    double runValue_ = 0, runStart_ = 0, longestRun_ = 0;
};

class TStreamStats {
public:
    void Add(double Seconds, bool Short) noexcept;
    void AddUncounted(std::uint64_t Blocks) noexcept { uncounted_ += Blocks; }
    // Short blocks known from elsewhere (a recording's .json): its rows hold
    // the uncovered channels as missing, but not that the block was short.
    void AddShort(std::uint64_t Blocks) noexcept { short_ += Blocks; }
    // Counts that cannot be known (a repaired recording's .json has null for
    // them): their statistic then has no value, and breaks every rule on it.
    // Uncounted blocks still seen (gaps in a recording's block numbers) are
    // added all the same.
    void MarkShortUnknown() noexcept { shortKnown_ = false; }
    void MarkUncountedUnknown() noexcept { uncountedKnown_ = false; }
    bool ShortKnown() const { return shortKnown_; }
    bool UncountedKnown() const { return uncountedKnown_; }

    std::uint64_t Blocks() const { return blocks_; }
    std::uint64_t ShortBlocks() const { return short_; }
    // Blocks delivered that the check could not take in (those known).
    std::uint64_t Uncounted() const { return uncounted_; }
    // Blocks a second between the first block and the last: the intervals
    // over their sum.
    std::optional<double> Rate() const;
    // The spread of the delivery: the sample standard deviation of the
    // intervals between consecutive blocks, in seconds.
    std::optional<double> JitterSeconds() const;
    // The longest interval between two consecutive blocks.
    std::optional<double> GapSeconds() const;
    std::optional<double> FirstSeconds() const;
    std::optional<double> LastSeconds() const;

private:
    std::uint64_t blocks_ = 0, short_ = 0, uncounted_ = 0;
    bool shortKnown_ = true, uncountedKnown_ = true;
    double first_ = 0, last_ = 0, gap_ = 0;
    // The intervals, each taken as the difference of two times in the
    // frame of the largest time: an interval beyond a double still folds.
    TScaledMoments intervals_;
};

class TCheckStats {
public:
    TCheckStats() = default;
    explicit TCheckStats(TCheckSettings Settings) : settings_(std::move(Settings)) {}

    // One block: its time (RecordSeconds of its stamp), its first Count
    // values (the channels beyond are missing) and whether the stream
    // delivered it short.
    void Add(double Seconds, const double *Values, std::size_t Count, bool Short) noexcept;

    const TChannelStats &Channel(int Index) const { return channels_[static_cast<std::size_t>(Index)]; }
    const TStreamStats &Stream() const { return stream_; }
    TStreamStats &Stream() { return stream_; }

    const TCheckSettings &Settings() const { return settings_; }
    // How the channels move together, and their spectra.
    const TPairStats &Pairs() const { return pairs_; }
    const TSpectra &Spectra() const { return spectra_; }
    // Every channel's closest partner.
    const TPairSummary &PairSummary() const { return summary_.Of(pairs_); }
    // Whether the measured rate can show the mains frequency: at least
    // twice it.
    bool MainsMeasurable() const;

    // A channel statistic of a channel, or (Channel ignored) a stream one.
    std::optional<double> Value(TStatistic Statistic, int Channel) const;
    // A channel statistic of every channel.
    std::array<std::optional<double>, ChannelCount> Figures(TStatistic Statistic) const;

private:
    TCheckSettings settings_;
    TPairStats pairs_;
    TSpectra spectra_;
    TPairSummaryCache summary_;
    std::array<TChannelStats, ChannelCount> channels_{};
    TStreamStats stream_;
};
