// Each channel's power spectrum over a check, by Welch's method, and the
// figures read from it: the mains hum and the strongest line.
//
// The blocks are a channel's samples, cut into segments of SpectrumSegment
// (256) blocks, half-overlapping: one ends every SpectrumHop (128) blocks
// once 256 are in. Each channel's segment has its mean removed, is
// multiplied by the periodic ("DFT-even") Hann window, w[n] = 0.5 - 0.5
// cos(2 pi n / 256), and transformed; |X_k|^2 of the bins k = 0..128 is
// added to the channel's sums. A segment holding a missing or infinite
// value of the channel is left out, and counted. Only the sums are kept, so
// the memory does not grow with the check's length.
//
// The sums need no rate; the rate (blocks a second, the check's measured
// one) is given to each reading, which converts then. The density is that
// of scipy.signal.welch(x, fs=Rate, window='hann', nperseg=256,
// noverlap=128, detrend='constant', scaling='density'), in units^2/Hz:
//
//   Psd_k = c_k Sum_k / (M Rate S2),  at k Rate / 256 Hz,
//
// with M the segments used, S2 = sum of w[n]^2 (96) and c_k = 2 for the bins
// between DC and Nyquist (the one-sided spectrum), 1 for those two.
//
// An RMS is the square root of the density integrated over a band, sum of
// Psd_k times the bin width Rate / 256: over a bin and two bins either side
// (cut at DC and Nyquist), as wide as the Hann window's main lobe, so that a
// sine of amplitude A at a bin's centre reads A / sqrt(2), and one half a
// bin off (the worst) 99.97% of that. Each reading has no value where no
// segment was used or the rate is not a positive finite number.
//
// Values of any size are taken: a power beyond a double reads as infinite,
// never as NaN.
//
// A value type: copied with the check's statistics. Holds no lock and
// starts no thread; its data is on the heap. A Channel is 0..ChannelCount-1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

inline constexpr std::size_t SpectrumSegment = 256;
inline constexpr std::size_t SpectrumHop = SpectrumSegment / 2;
inline constexpr std::size_t SpectrumBins = SpectrumSegment / 2 + 1;

// A channel's density: Density[k] (units^2/Hz) at Hz[k], k = 0..128.
struct TPsd {
    std::vector<double> Hz;
    std::vector<double> Density;
};

class TSpectra {
public:
    TSpectra();

    // One block: a value of each of the ChannelCount channels, NaN where
    // missing. Every SpectrumHop blocks, the transforms of the segment
    // that ends there.
    void Add(const double *Values) noexcept;

    std::uint64_t Segments(int Channel) const { return used_[Index(Channel)]; }
    std::uint64_t SegmentsLeftOut(int Channel) const { return leftOut_[Index(Channel)]; }

    // The RMS of the band around the bin nearest MainsHz (a tie to the
    // lower bin); no value either where Rate < 2 MainsHz (above Nyquist)
    // or MainsHz is not a positive finite number.
    std::optional<double> MainsRms(int Channel, double Rate, double MainsHz) const;
    // The strongest bin but DC (a tie to the lower frequency): its
    // frequency, and the RMS of the band around it. A spectrum of zeros (a
    // constant channel) peaks at the first bin, with an RMS of 0.
    std::optional<double> PeakHz(int Channel, double Rate) const;
    std::optional<double> PeakRms(int Channel, double Rate) const;
    std::optional<TPsd> Psd(int Channel, double Rate) const;

private:
    static std::size_t Index(int Channel) { return static_cast<std::size_t>(Channel); }
    // The channel's sums, or none where no reading can be given.
    const double *Sums(int Channel, double Rate) const;
    std::optional<std::size_t> PeakBin(int Channel, double Rate) const;
    double BandRms(int Channel, std::size_t Centre) const;
    void AddSegments() noexcept;

    // The last SpectrumSegment blocks, block by block (a block's values
    // side by side), in a ring: taking a block in is one copy.
    std::vector<double> history_;
    std::uint64_t blocks_ = 0;
    // Per channel, SpectrumBins sums of |X_k|^2 over the segments used.
    std::vector<double> sums_;
    std::vector<std::uint64_t> used_, leftOut_;

    // Eigen's FFT (kissfft), its tables made when this is: taking a block
    // in then allocates nothing. Transforming writes to the tables, so a
    // copy makes its own rather than share them.
    struct TTransform;
    struct TTransformSlot {
        TTransformSlot();
        TTransformSlot(const TTransformSlot &);
        // Every transform's tables are the same: each keeps its own.
        TTransformSlot &operator=(const TTransformSlot &) { return *this; }
        ~TTransformSlot();
        std::unique_ptr<TTransform> Transform;
    };
    TTransformSlot transform_;
};
