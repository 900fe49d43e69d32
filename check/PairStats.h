// How the channels move together: for every pair of channels, Pearson's
// correlation of their values and the "bridge" of their changes (how much
// of their block-to-block changes they share: 0 when they are one signal
// on two channels, about 1 when they are independent noise). Fed one block
// at a time on the check's thread; holds no lock and starts no thread, and
// is copied for snapshots like the rest of the check's statistics.
//
// Each pair is taken over the blocks where both of its values are finite
// (pairwise-complete): a channel missing from some blocks costs only the
// pairs with it those blocks, not the whole block.
//
// Reading: Correlation and Bridge of one pair, or Summary for every
// channel's nearest other channel at once. Both are exact over every block
// added so far, the blocks still waiting in a batch included: no call is
// needed before reading.
#pragma once

#include "state/ChannelTable.h"

#include <Eigen/Core>

#include <cstdint>
#include <optional>
#include <vector>

// Every channel's closest partner by each measure, computed once over all
// pairs (TPairStats::Summary). A channel without any pair that has a value
// (too few shared blocks, or nothing varies) has no value; of equal
// partners the lowest channel number is named.
class TPairSummary {
public:
    // The largest |r| of Channel with any other channel, and that channel.
    std::optional<double> CorrMax(int Channel) const { return Value(corr_, Channel); }
    std::optional<int> CorrWith(int Channel) const { return With(corr_, Channel); }
    // The smallest bridge of Channel with any other channel, and that channel.
    std::optional<double> BridgeMin(int Channel) const { return Value(bridge_, Channel); }
    std::optional<int> BridgeWith(int Channel) const { return With(bridge_, Channel); }

private:
    friend class TPairStats;
    struct TPeak {
        double Value = 0;
        int With = -1;  // -1: none
    };
    static std::optional<double> Value(const std::vector<TPeak> &Peaks, int Channel);
    static std::optional<int> With(const std::vector<TPeak> &Peaks, int Channel);

    std::vector<TPeak> corr_ = std::vector<TPeak>(ChannelCount);
    std::vector<TPeak> bridge_ = std::vector<TPeak>(ChannelCount);
};

class TPairStats {
public:
    // Blocks that share a set of finite channels are folded BatchBlocks at a
    // time, with one matrix product; 1 folds each block on its own
    // (pairwise Welford). The results agree either way to rounding.
    // BatchBlocks is taken between 1 and MaxBatchBlocks; 64 folds about as
    // fast as 128 (bench/CheckBench.cpp) with half the blocks held.
    TPairStats() : TPairStats(DefaultBatchBlocks) {}
    explicit TPairStats(int BatchBlocks);

    // One block: ChannelCount values, a channel it did not cover as NaN.
    // NaN and ±inf are no value; only finite ones enter the pairs.
    void Add(const double *Values);

    // Pearson's r of the values of A and B over the blocks where both are
    // finite: none over fewer than 2 such blocks or where either of them
    // does not vary over them.
    std::optional<double> Correlation(int A, int B) const;
    // var(dA - dB) / (var(dA) + var(dB)), d a channel's change from one
    // block to the next (where both values are finite), over the pairs of
    // blocks where both changes are: none over fewer than 2 such or where
    // neither changes.
    std::optional<double> Bridge(int A, int B) const;
    // Every channel's closest partner; all pairs read once, so this is the
    // way to read all 128 channels (a fraction of a millisecond).
    TPairSummary Summary() const;

    static constexpr int DefaultBatchBlocks = 64;
    static constexpr int MaxBatchBlocks = 128;

private:
    // One pair's running moments: count, the two means, the two sums of
    // squared deviations and the sum of products of deviations, all over
    // the blocks where both are present.
    struct TMoments {
        double N = 0, MeanA = 0, MeanB = 0, M2A = 0, M2B = 0, C = 0;
    };

    // Running moments of every pair (A < B), one array per moment for a
    // vectorised fold, in the order (0,1), (0,2), ... (0,127), (1,2), ...
    struct TSums {
        std::vector<double> N, MeanA, MeanB, M2A, M2B, C;
        TSums();
        TMoments At(int A, int B) const;
    };

    // Blocks waiting to be folded, all with the same channels present: one
    // column a block, an absent channel's row zero.
    struct TBatch {
        Eigen::MatrixXd Columns;
        int Count = 0;
        std::vector<char> Present = std::vector<char>(ChannelCount, 0);
        // Channel's mean over the batch, its deviations summed against
        // those of Other, exact for a channel that does not vary.
        double Mean(int Channel) const;
        double CoMoment(int Channel, double Mean, int Other, double OtherMean) const;
        TMoments Moments(int A, int B) const;
    };

    // Values and changes alike: their sums and the batch on its way there.
    struct TSet {
        TSums Sums;
        TBatch Batch;
        // Folds Column (present where Present) in, as a batch of its own
        // when the channels present differ from the batch's.
        void Add(const double *Column, const char *Present, int Capacity);
        void Flush();
        // The pair's moments with the batch folded in, leaving both as they are.
        TMoments Settled(int A, int B) const;
        // Frame of Channel grown by 2^By, its values' origin moved by Shift
        // (in the new frame).
        void Rescale(int Channel, int By, double Shift);
    };

    static int PairIndex(int A, int B);
    static std::optional<double> CorrelationOf(const TMoments &M);
    std::optional<double> BridgeOf(int A, int B, const TMoments &M) const;

    int capacity_;
    // Per channel, the frame its values are taken in: scaled by 2^-exponent
    // (exact) to the largest magnitude met so far, so that no square or
    // product overflows or underflows; less an origin (one of the values of
    // that magnitude) so that a large offset beside small noise keeps its
    // digits. The frame only grows, at most once per binary exponent.
    std::vector<int> exponent_;
    std::vector<double> factor_, origin_, originScaled_;
    // The last block's values (NaN when not finite), for the changes.
    std::vector<double> last_;
    TSet values_, changes_;
};
