#include "check/PairStats.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int PairCount = ChannelCount * (ChannelCount - 1) / 2;

// Chan's merge of a set of Blocks blocks (its means and sums of squared
// and multiplied deviations, taken about its own means) into a pair's
// running moments, where Present is 1; where 0 (one of the pair absent from
// the set, its sums then 0) the moments stay as they are. With one block
// the set's sums are 0 and this is Welford's step. While N is 0 the means
// stay exactly 0, so that the first set's means are taken as they are and a
// channel that does not vary keeps a variance of exactly 0. No branch: the
// fold of a batch into every pair is vectorised.
inline void Merge(double Blocks, double Present, double MeanA, double MeanB, double M2A, double M2B, double C,
                  double &N, double &RunMeanA, double &RunMeanB, double &RunM2A, double &RunM2B, double &RunC)
{
    const double ratio = Blocks * Present / (N + Blocks);  // K / (N + K), K the blocks counted
    const double weight = N * ratio;                       // N K / (N + K)
    const double da = MeanA - RunMeanA, db = MeanB - RunMeanB;
    RunMeanA += da * ratio;
    RunMeanB += db * ratio;
    RunM2A += M2A + da * da * weight;
    RunM2B += M2B + db * db * weight;
    RunC += C + da * db * weight;
    N += Blocks * Present;
}

} // namespace

std::optional<double> TPairSummary::Value(const std::vector<TPeak> &Peaks, int Channel)
{
    if (Channel < 0 || Channel >= ChannelCount) return std::nullopt;
    const TPeak &peak = Peaks[static_cast<std::size_t>(Channel)];
    if (peak.With < 0) return std::nullopt;
    return peak.Value;
}

std::optional<int> TPairSummary::With(const std::vector<TPeak> &Peaks, int Channel)
{
    if (Channel < 0 || Channel >= ChannelCount) return std::nullopt;
    const TPeak &peak = Peaks[static_cast<std::size_t>(Channel)];
    if (peak.With < 0) return std::nullopt;
    return peak.With;
}

int TPairStats::PairIndex(int A, int B)
{
    // Rows of the upper triangle: row A holds (A, A+1) .. (A, ChannelCount-1).
    return A * (2 * ChannelCount - A - 1) / 2 + (B - A - 1);
}

TPairStats::TSums::TSums()
    : N(PairCount), MeanA(PairCount), MeanB(PairCount), M2A(PairCount), M2B(PairCount), C(PairCount)
{
}

TPairStats::TMoments TPairStats::TSums::At(int A, int B) const
{
    const auto p = static_cast<std::size_t>(PairIndex(A, B));
    return {N[p], MeanA[p], MeanB[p], M2A[p], M2B[p], C[p]};
}

double TPairStats::TBatch::Mean(int Channel) const
{
    // About the first block's value: exact for a channel that does not vary
    // over the batch, and no large common part to round away.
    const double first = Columns(Channel, 0);
    double sum = 0;
    for (int j = 1; j < Count; ++j) sum += Columns(Channel, j) - first;
    return first + sum / Count;
}

double TPairStats::TBatch::CoMoment(int Channel, double Mean, int Other, double OtherMean) const
{
    double sum = 0;
    for (int j = 0; j < Count; ++j) sum += (Columns(Channel, j) - Mean) * (Columns(Other, j) - OtherMean);
    return sum;
}

TPairStats::TMoments TPairStats::TBatch::Moments(int A, int B) const
{
    if (Count == 0 || !Present[static_cast<std::size_t>(A)] || !Present[static_cast<std::size_t>(B)]) return {};
    const double ma = Mean(A), mb = Mean(B);
    return {static_cast<double>(Count), ma, mb, CoMoment(A, ma, A, ma), CoMoment(B, mb, B, mb),
            CoMoment(A, ma, B, mb)};
}

void TPairStats::TSet::Add(const double *Column, const char *Present, int Capacity)
{
    // A block with fewer than two channels adds to no pair.
    if (std::count(Present, Present + ChannelCount, 1) < 2) return;
    const bool same = std::equal(Present, Present + ChannelCount, Batch.Present.begin());
    if (Batch.Count == Capacity || (Batch.Count > 0 && !same)) Flush();
    if (Batch.Count == 0) std::copy(Present, Present + ChannelCount, Batch.Present.begin());
    std::copy(Column, Column + ChannelCount, Batch.Columns.col(Batch.Count).data());
    ++Batch.Count;
}

void TPairStats::TSet::Flush()
{
    const int k = Batch.Count;
    if (k == 0) return;
    Eigen::VectorXd means(ChannelCount), present(ChannelCount);
    for (int c = 0; c < ChannelCount; ++c) {
        present[c] = Batch.Present[static_cast<std::size_t>(c)] ? 1.0 : 0.0;
        means[c] = present[c] > 0 ? Batch.Mean(c) : 0.0;
    }
    // The batch's own sums of products of deviations, every pair at once:
    // the lower triangle of X X^T, X the centred blocks (a column each). A
    // single block deviates by nothing.
    Eigen::MatrixXd products = Eigen::MatrixXd::Zero(ChannelCount, k > 1 ? ChannelCount : 1);
    Eigen::VectorXd squares = Eigen::VectorXd::Zero(ChannelCount);
    if (k > 1) {
        auto x = Batch.Columns.leftCols(k);
        x.colwise() -= means;
        products.selfadjointView<Eigen::Lower>().rankUpdate(x);
        squares = products.diagonal();
    }
    Batch.Count = 0;
    const auto kd = static_cast<double>(k);
    for (int a = 0; a + 1 < ChannelCount; ++a) {
        if (present[a] == 0) continue;
        // Row a of the pairs against column a of the products below the
        // diagonal (a's products with the later channels), from a + 1 on.
        const int later = ChannelCount - a - 1;
        const auto row = static_cast<std::size_t>(PairIndex(a, a + 1));
        const double *withA = products.col(k > 1 ? a : 0).data() + (k > 1 ? a + 1 : 0);
        const double *meansB = means.data() + a + 1, *squaresB = squares.data() + a + 1;
        const double *presentB = present.data() + a + 1;
        double *n = Sums.N.data() + row, *meanA = Sums.MeanA.data() + row, *meanB = Sums.MeanB.data() + row;
        double *m2A = Sums.M2A.data() + row, *m2B = Sums.M2B.data() + row, *c = Sums.C.data() + row;
        const double batchMeanA = means[a], squaresA = squares[a];
        // The six arrays and the batch's never overlap.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC ivdep
#endif
        for (int j = 0; j < later; ++j) {
            // An absent channel's mean and sums are 0.
            Merge(kd, presentB[j], batchMeanA, meansB[j], squaresA * presentB[j], squaresB[j], withA[j], n[j],
                  meanA[j], meanB[j], m2A[j], m2B[j], c[j]);
        }
    }
}

TPairStats::TMoments TPairStats::TSet::Settled(int A, int B) const
{
    TMoments run = Sums.At(A, B);
    const TMoments batch = Batch.Moments(A, B);
    if (batch.N > 0)
        Merge(batch.N, 1, batch.MeanA, batch.MeanB, batch.M2A, batch.M2B, batch.C, run.N, run.MeanA, run.MeanB, run.M2A,
          run.M2B, run.C);
    return run;
}

void TPairStats::TSet::Rescale(int Channel, int By, double Shift)
{
    // The channel as the first of its pairs, then as the second.
    for (int b = Channel + 1; b < ChannelCount; ++b) {
        const auto p = static_cast<std::size_t>(PairIndex(Channel, b));
        Sums.MeanA[p] = Sums.N[p] > 0 ? std::ldexp(Sums.MeanA[p], -By) + Shift : 0.0;
        Sums.M2A[p] = std::ldexp(Sums.M2A[p], -2 * By);
        Sums.C[p] = std::ldexp(Sums.C[p], -By);
    }
    for (int a = 0; a < Channel; ++a) {
        const auto p = static_cast<std::size_t>(PairIndex(a, Channel));
        Sums.MeanB[p] = Sums.N[p] > 0 ? std::ldexp(Sums.MeanB[p], -By) + Shift : 0.0;
        Sums.M2B[p] = std::ldexp(Sums.M2B[p], -2 * By);
        Sums.C[p] = std::ldexp(Sums.C[p], -By);
    }
}

TPairStats::TPairStats(int BatchBlocks)
    : capacity_(std::clamp(BatchBlocks, 1, MaxBatchBlocks)),
      exponent_(ChannelCount, -1022),
      factor_(ChannelCount, 0x1p1022),
      origin_(ChannelCount, 0.0),
      originScaled_(ChannelCount, 0.0),
      last_(ChannelCount, std::numeric_limits<double>::quiet_NaN())
{
    values_.Batch.Columns.resize(ChannelCount, capacity_);
    changes_.Batch.Columns.resize(ChannelCount, capacity_);
}

void TPairStats::Add(const double *Values)
{
    bool flushed = false;
    for (int c = 0; c < ChannelCount; ++c) {
        const double value = Values[c];
        const auto i = static_cast<std::size_t>(c);
        if (!std::isfinite(value) || std::fabs(value * factor_[i]) < 2) continue;
        // A greater binary exponent than any before on this channel: what
        // waits is folded in the old frames first, then the channel's sums
        // are scaled to the new one and its origin moves to this value.
        if (!flushed) {
            values_.Flush();
            changes_.Flush();
            flushed = true;
        }
        const int exponent = std::clamp(std::ilogb(value), exponent_[i], 1023);
        const int by = exponent - exponent_[i];
        exponent_[i] = exponent;
        factor_[i] = std::ldexp(1.0, -exponent);
        const double scaled = value * factor_[i];
        values_.Rescale(c, by, origin_[i] * factor_[i] - scaled);
        changes_.Rescale(c, by, 0);
        origin_[i] = value;
        originScaled_[i] = scaled;
    }
    double values[ChannelCount], changes[ChannelCount];
    char valuePresent[ChannelCount], changePresent[ChannelCount];
    for (int c = 0; c < ChannelCount; ++c) {
        const auto i = static_cast<std::size_t>(c);
        const double value = Values[c];
        const bool finite = std::isfinite(value);
        // Both values scaled into today's frame (exact), then subtracted:
        // the change of two values near the largest double does not overflow.
        const bool changed = finite && std::isfinite(last_[i]);
        values[c] = finite ? value * factor_[i] - originScaled_[i] : 0.0;
        changes[c] = changed ? value * factor_[i] - last_[i] * factor_[i] : 0.0;
        valuePresent[c] = finite ? 1 : 0;
        changePresent[c] = changed ? 1 : 0;
        last_[i] = finite ? value : std::numeric_limits<double>::quiet_NaN();
    }
    values_.Add(values, valuePresent, capacity_);
    changes_.Add(changes, changePresent, capacity_);
}

std::optional<double> TPairStats::CorrelationOf(const TMoments &M)
{
    if (M.N < 2 || !(M.M2A > 0) || !(M.M2B > 0)) return std::nullopt;
    // Each root on its own: their product neither overflows nor underflows.
    return std::clamp(M.C / (std::sqrt(M.M2A) * std::sqrt(M.M2B)), -1.0, 1.0);
}

std::optional<double> TPairStats::BridgeOf(int A, int B, const TMoments &M) const
{
    if (M.N < 2 || !(M.M2A > 0 || M.M2B > 0)) return std::nullopt;
    // The sums are in each channel's frame, and the bridge is not free of
    // their units: all three are brought (exactly, by powers of two) to the
    // units of the larger variance, so that a far smaller one underflows
    // only where it counts for nothing beside it.
    const int ea = exponent_[static_cast<std::size_t>(A)], eb = exponent_[static_cast<std::size_t>(B)];
    const auto magnitude = [](double M2, int Exponent) {
        return M2 > 0 ? std::ilogb(M2) + 2 * Exponent : std::numeric_limits<int>::min();
    };
    const int unit = std::max(magnitude(M.M2A, ea), magnitude(M.M2B, eb));
    const double sum = std::ldexp(M.M2A, 2 * ea - unit) + std::ldexp(M.M2B, 2 * eb - unit);
    return std::clamp(1 - 2 * std::ldexp(M.C, ea + eb - unit) / sum, 0.0, 2.0);
}

std::optional<double> TPairStats::Correlation(int A, int B) const
{
    if (A == B || std::min(A, B) < 0 || std::max(A, B) >= ChannelCount) return std::nullopt;
    return CorrelationOf(values_.Settled(std::min(A, B), std::max(A, B)));
}

std::optional<double> TPairStats::Bridge(int A, int B) const
{
    if (A == B || std::min(A, B) < 0 || std::max(A, B) >= ChannelCount) return std::nullopt;
    const int a = std::min(A, B), b = std::max(A, B);
    return BridgeOf(a, b, changes_.Settled(a, b));
}

TPairSummary TPairStats::Summary() const
{
    // What waits is folded into copies: one product for every pair.
    TSet values = values_, changes = changes_;
    values.Flush();
    changes.Flush();
    TPairSummary summary;
    // Partners come in increasing order for every channel (the earlier ones
    // as the first of a pair, then the later ones), so a tie keeps the lowest.
    const auto offer = [](std::vector<TPairSummary::TPeak> &Peaks, int Channel, int With, double Value, bool Larger) {
        TPairSummary::TPeak &peak = Peaks[static_cast<std::size_t>(Channel)];
        if (peak.With < 0 || (Larger ? Value > peak.Value : Value < peak.Value)) peak = {Value, With};
    };
    for (int a = 0; a < ChannelCount; ++a)
        for (int b = a + 1; b < ChannelCount; ++b) {
            if (const auto r = CorrelationOf(values.Sums.At(a, b))) {
                offer(summary.corr_, a, b, std::fabs(*r), true);
                offer(summary.corr_, b, a, std::fabs(*r), true);
            }
            if (const auto bridge = BridgeOf(a, b, changes.Sums.At(a, b))) {
                offer(summary.bridge_, a, b, *bridge, false);
                offer(summary.bridge_, b, a, *bridge, false);
            }
        }
    return summary;
}
