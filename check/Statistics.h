// The statistics a check takes, one row each: what a limits file names, the
// report's columns and keys (in the rows' order), the check window's choice
// under Show and the tables of docs/check.md (held to these names by a test)
// all come from here. A new statistic is a row here and its reading in
// TCheckStats.
#pragma once

#include "check/CheckStats.h"
#include "check/PeerScores.h"
#include "check/Reference.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

// In the rows' order: the channel ones first, then the stream's.
enum class TStatistic : int {
    Blocks, Missing, Infinite, Mean, Std, Min, Max, Pp, StuckS,
    CorrMax, CorrWith, Bridge, BridgeWith, StdZ, MainsRms, MainsZ, PeakHz, PeakRms, DMean, RStd,
    StreamBlocks, Short, Uncounted, Rate, JitterS, GapS,
};

enum class TStatisticKind { Channel, Stream };

struct TStatisticRow {
    TStatistic Statistic;
    const char *Name;  // in a limits file, a report's columns and keys
    TStatisticKind Kind;
    const char *Unit;  // "" for a pure number
    const char *How;   // how it is taken, in a line
    bool Count;        // a whole number, written in plain digits
    // Its place in the check window's list under Show, from 1; 0: not there.
    int WindowPlace;
    const char *WindowLabel;
    std::optional<double> (*Read)(const TCheckStats &Stats, int Channel);
    // Taken beyond the channel's own values alone (against its peers, its
    // spectrum, a reference): the report's .csv has these after its
    // "broken" column, so that the columns before keep their places, and
    // its page shows them in a table of their own.
    bool Extended = false;
};

namespace StatisticReading {
inline std::optional<double> Whole(std::uint64_t Count) { return static_cast<double>(Count); }
// A figure of the reference device's channel, or none without a reference.
inline const TReference *ReferenceOf(const TCheckStats &Stats) { return Stats.Settings().Reference.get(); }
inline std::optional<double> Channel(std::optional<int> Number)
{
    return Number ? std::optional<double>(*Number) : std::nullopt;
}
// A spectral figure at the check's measured rate.
inline std::optional<double> MainsRms(const TCheckStats &Stats, int Channel)
{
    const auto rate = Stats.Stream().Rate();
    return rate ? Stats.Spectra().MainsRms(Channel, *rate, Stats.Settings().MainsHz) : std::nullopt;
}
} // namespace StatisticReading

inline constexpr TStatisticRow Statistics[] = {
    {TStatistic::Blocks, "blocks", TStatisticKind::Channel, "", "blocks the check covered", true, 0, nullptr,
     [](const TCheckStats &s, int c) { return StatisticReading::Whole(s.Channel(c).Blocks()); }},
    {TStatistic::Missing, "missing", TStatisticKind::Channel, "", "values that were NaN or not covered by a short block",
     true, 4, "missing", [](const TCheckStats &s, int c) { return StatisticReading::Whole(s.Channel(c).Missing()); }},
    {TStatistic::Infinite, "infinite", TStatisticKind::Channel, "", "values that were +inf or -inf", true, 0, nullptr,
     [](const TCheckStats &s, int c) { return StatisticReading::Whole(s.Channel(c).Infinite()); }},
    {TStatistic::Mean, "mean", TStatisticKind::Channel, "", "the mean of the finite values", false, 1, "mean",
     [](const TCheckStats &s, int c) { return s.Channel(c).Mean(); }},
    {TStatistic::Std, "std", TStatisticKind::Channel, "", "their sample standard deviation (n - 1)", false, 2,
     "standard deviation", [](const TCheckStats &s, int c) { return s.Channel(c).Std(); }},
    {TStatistic::Min, "min", TStatisticKind::Channel, "", "the least finite value", false, 0, nullptr,
     [](const TCheckStats &s, int c) { return s.Channel(c).Min(); }},
    {TStatistic::Max, "max", TStatisticKind::Channel, "", "the greatest finite value", false, 0, nullptr,
     [](const TCheckStats &s, int c) { return s.Channel(c).Max(); }},
    {TStatistic::Pp, "pp", TStatisticKind::Channel, "", "peak to peak, max - min", false, 3, "peak-to-peak",
     [](const TCheckStats &s, int c) { return s.Channel(c).Pp(); }},
    {TStatistic::StuckS, "stuck_s", TStatisticKind::Channel, "s", "the longest run of equal consecutive finite values",
     false, 5, "stuck (s)", [](const TCheckStats &s, int c) { return s.Channel(c).StuckSeconds(); }},
    {TStatistic::CorrMax, "corr_max", TStatisticKind::Channel, "",
     "the largest |r| with another channel (Pearson, over the blocks where both are finite)", false, 6, "correlation (max |r|)",
     [](const TCheckStats &s, int c) { return s.PairSummary().CorrMax(c); }, true},
    {TStatistic::CorrWith, "corr_with", TStatisticKind::Channel, "", "that channel", true, 7, "correlated with",
     [](const TCheckStats &s, int c) { return StatisticReading::Channel(s.PairSummary().CorrWith(c)); }, true},
    {TStatistic::Bridge, "bridge", TStatisticKind::Channel, "",
     "the least var(d(a - b)) / (var(d a) + var(d b)) with another channel, d the change from block to block", false,
     8, "bridge", [](const TCheckStats &s, int c) { return s.PairSummary().BridgeMin(c); }, true},
    {TStatistic::BridgeWith, "bridge_with", TStatisticKind::Channel, "", "that channel", true, 9, "bridged with",
     [](const TCheckStats &s, int c) { return StatisticReading::Channel(s.PairSummary().BridgeWith(c)); }, true},
    {TStatistic::StdZ, "std_z", TStatisticKind::Channel, "",
     "std against the other channels': robust z-score, (std - median) / (1.4826 MAD)", false, 10, "std z-score",
     [](const TCheckStats &s, int c) { return RobustZ(s.Figures(TStatistic::Std))[static_cast<std::size_t>(c)]; },
     true},
    {TStatistic::MainsRms, "mains_rms", TStatisticKind::Channel, "",
     "the RMS of the spectrum over the mains band (its bin and two either side)", false, 11, "mains RMS",
     [](const TCheckStats &s, int c) { return StatisticReading::MainsRms(s, c); }, true},
    {TStatistic::MainsZ, "mains_z", TStatisticKind::Channel, "", "mains_rms against the other channels': robust z-score",
     false, 12, "mains z-score", [](const TCheckStats &s, int c) {
         TChannelFigures figures;
         for (int channel = 0; channel < ChannelCount; ++channel)
             figures[static_cast<std::size_t>(channel)] = StatisticReading::MainsRms(s, channel);
         return RobustZ(figures)[static_cast<std::size_t>(c)];
     },
     true},
    {TStatistic::PeakHz, "peak_hz", TStatisticKind::Channel, "Hz", "the strongest line of the spectrum but DC", false,
     13, "peak (Hz)", [](const TCheckStats &s, int c) {
         const auto rate = s.Stream().Rate();
         return rate ? s.Spectra().PeakHz(c, *rate) : std::nullopt;
     },
     true},
    {TStatistic::PeakRms, "peak_rms", TStatisticKind::Channel, "", "the RMS of the band around it", false, 14, "peak RMS",
     [](const TCheckStats &s, int c) {
         const auto rate = s.Stream().Rate();
         return rate ? s.Spectra().PeakRms(c, *rate) : std::nullopt;
     },
     true},
    {TStatistic::DMean, "d_mean", TStatisticKind::Channel, "", "mean minus the reference device's mean", false, 15,
     "mean - reference",
     [](const TCheckStats &s, int c) -> std::optional<double> {
         const TReference *reference = StatisticReading::ReferenceOf(s);
         const auto mean = s.Channel(c).Mean();
         if (!reference || !mean) return std::nullopt;
         return *mean - reference->Mean[static_cast<std::size_t>(c)];
     },
     true},
    {TStatistic::RStd, "r_std", TStatisticKind::Channel, "", "std over the reference device's std", false, 16,
     "std / reference",
     [](const TCheckStats &s, int c) -> std::optional<double> {
         const TReference *reference = StatisticReading::ReferenceOf(s);
         const auto std = s.Channel(c).Std();
         if (!reference || !std || reference->Std[static_cast<std::size_t>(c)] == 0) return std::nullopt;
         return *std / reference->Std[static_cast<std::size_t>(c)];
     },
     true},
    {TStatistic::StreamBlocks, "blocks", TStatisticKind::Stream, "", "blocks checked", true, 0, nullptr,
     [](const TCheckStats &s, int) { return StatisticReading::Whole(s.Stream().Blocks()); }},
    {TStatistic::Short, "short", TStatisticKind::Stream, "", "blocks shorter than 128 values", true, 0, nullptr,
     [](const TCheckStats &s, int) {
         return s.Stream().ShortKnown() ? StatisticReading::Whole(s.Stream().ShortBlocks()) : std::nullopt;
     }},
    {TStatistic::Uncounted, "uncounted", TStatisticKind::Stream, "", "blocks delivered that the check could not take in",
     true, 0, nullptr, [](const TCheckStats &s, int) {
         return s.Stream().UncountedKnown() ? StatisticReading::Whole(s.Stream().Uncounted()) : std::nullopt;
     }},
    {TStatistic::Rate, "rate", TStatisticKind::Stream, "blocks/s", "the intervals between blocks over their sum", false,
     0, nullptr, [](const TCheckStats &s, int) { return s.Stream().Rate(); }},
    {TStatistic::JitterS, "jitter_s", TStatisticKind::Stream, "s", "the sample standard deviation of the intervals",
     false, 0, nullptr, [](const TCheckStats &s, int) { return s.Stream().JitterSeconds(); }},
    {TStatistic::GapS, "gap_s", TStatisticKind::Stream, "s", "the longest interval between two blocks", false, 0,
     nullptr, [](const TCheckStats &s, int) { return s.Stream().GapSeconds(); }},
};

inline constexpr std::size_t StatisticCount = std::size(Statistics);

consteval bool RowsInTheEnumsOrder()
{
    for (std::size_t i = 0; i < StatisticCount; ++i)
        if (static_cast<std::size_t>(Statistics[i].Statistic) != i) return false;
    return true;
}
static_assert(RowsInTheEnumsOrder(), "a statistic's row sits at its TStatistic's place");

inline constexpr const TStatisticRow &RowOf(TStatistic Statistic)
{
    return Statistics[static_cast<std::size_t>(Statistic)];
}

// The short name a limits file and the report use ("std", "stuck_s", "gap_s").
inline std::string_view StatisticName(TStatistic Statistic) { return RowOf(Statistic).Name; }
inline bool IsStreamStatistic(TStatistic Statistic) { return RowOf(Statistic).Kind == TStatisticKind::Stream; }
inline bool IsCount(TStatistic Statistic) { return RowOf(Statistic).Count; }
// The statistic of that name for a channel (Stream false) or for the stream.
std::optional<TStatistic> StatisticNamed(std::string_view Name, bool Stream);

// A report's groups of columns: a channel's own figures, those taken
// beyond them (Extended), and the stream's.
enum class TColumns { Own, Extended, Stream };

inline constexpr bool InColumns(const TStatisticRow &Row, TColumns Columns)
{
    if (Row.Kind == TStatisticKind::Stream) return Columns == TColumns::Stream;
    return Columns == (Row.Extended ? TColumns::Extended : TColumns::Own);
}

// The statistics of one group, in the rows' order.
template <TColumns Columns>
inline constexpr auto StatisticsIn = [] {
    constexpr std::size_t count = [] {
        std::size_t n = 0;
        for (const TStatisticRow &row : Statistics) n += InColumns(row, Columns);
        return n;
    }();
    std::array<TStatistic, count> out{};
    std::size_t n = 0;
    for (const TStatisticRow &row : Statistics)
        if (InColumns(row, Columns)) out[n++] = row.Statistic;
    return out;
}();
