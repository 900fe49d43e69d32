#include "check/Spectra.h"

#include "state/ChannelTable.h"

#include <unsupported/Eigen/FFT>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>

namespace {

// A block's values, one a channel.
constexpr std::size_t Width = ChannelCount;
constexpr std::size_t Nyquist = SpectrumBins - 1;

struct THann {
    std::array<double, SpectrumSegment> W{};
    double SumOfSquares = 0;
};

// Periodic ("DFT-even"): 256 points of a 257-point window, its last zero
// left off, as spectral estimates use it.
const THann &Hann()
{
    static const THann hann = [] {
        THann out;
        for (std::size_t n = 0; n < SpectrumSegment; ++n) {
            const double w =
                0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(n) / SpectrumSegment);
            out.W[n] = w;
            out.SumOfSquares += w * w;
        }
        return out;
    }();
    return hann;
}

// The one-sided density counts each bin between DC and Nyquist twice: its
// mirror's power is folded into it.
double Sides(std::size_t Bin) { return Bin == 0 || Bin == Nyquist ? 1 : 2; }

bool RateUsable(double Rate) { return std::isfinite(Rate) && Rate > 0; }

} // namespace

struct TSpectra::TTransform {
    TTransform()
    {
        Fft.SetFlag(Eigen::FFT<double>::HalfSpectrum);
        // Makes the tables now, so that no transform of a segment allocates.
        const std::array<double, SpectrumSegment> zeros{};
        Fft.fwd(Bins.data(), zeros.data(), SpectrumSegment);
    }
    Eigen::FFT<double> Fft;
    std::array<std::complex<double>, SpectrumBins> Bins{};
};

TSpectra::TTransformSlot::TTransformSlot() : Transform(std::make_unique<TTransform>()) {}
TSpectra::TTransformSlot::TTransformSlot(const TTransformSlot &) : TTransformSlot() {}
TSpectra::TTransformSlot::~TTransformSlot() = default;

TSpectra::TSpectra()
    : history_(SpectrumSegment * Width), sums_(SpectrumBins * Width), used_(Width), leftOut_(Width)
{
}

void TSpectra::Add(const double *Values) noexcept
{
    std::copy_n(Values, Width, history_.data() + (blocks_ % SpectrumSegment) * Width);
    ++blocks_;
    if (blocks_ >= SpectrumSegment && blocks_ % SpectrumHop == 0) AddSegments();
}

void TSpectra::AddSegments() noexcept
{
    const THann &hann = Hann();
    TTransform &transform = *transform_.Transform;
    // The slot the next block goes to holds the segment's first.
    const std::size_t first = blocks_ % SpectrumSegment;
    std::array<double, SpectrumSegment> segment;
    for (std::size_t c = 0; c < Width; ++c) {
        bool finite = true;
        double largest = 0;
        for (std::size_t n = 0; n < SpectrumSegment; ++n) {
            const double value = history_[(first + n) % SpectrumSegment * Width + c];
            finite = finite && std::isfinite(value);
            largest = std::max(largest, std::fabs(value));
            segment[n] = value;
        }
        if (!finite) {
            ++leftOut_[c];
            continue;
        }
        // The segment is taken in a frame scaled by a power of two to its
        // largest magnitude (exact), where neither its sum, the values less
        // their mean nor their transform can overflow whatever their range;
        // the powers are scaled back as they are added, infinite only where
        // beyond a double.
        const int exponent = std::clamp(std::ilogb(largest), -1022, 1023);
        const double down = std::ldexp(1.0, -exponent), up = std::ldexp(1.0, exponent);
        double sum = 0;
        for (double &value : segment) {
            value *= down;
            sum += value;
        }
        const double mean = sum / SpectrumSegment;
        for (std::size_t n = 0; n < SpectrumSegment; ++n) segment[n] = (segment[n] - mean) * hann.W[n];
        transform.Fft.fwd(transform.Bins.data(), segment.data(), SpectrumSegment);
        double *sums = sums_.data() + c * SpectrumBins;
        for (std::size_t k = 0; k < SpectrumBins; ++k) sums[k] += std::norm(transform.Bins[k]) * up * up;
        ++used_[c];
    }
}

const double *TSpectra::Sums(int Channel, double Rate) const
{
    if (used_[Index(Channel)] == 0 || !RateUsable(Rate)) return nullptr;
    return sums_.data() + Index(Channel) * SpectrumBins;
}

double TSpectra::BandRms(int Channel, std::size_t Centre) const
{
    // The density integrated, sum of c_k Sum_k / (M Rate S2) times the bin
    // width Rate / 256: the rate cancels.
    const double *sums = sums_.data() + Index(Channel) * SpectrumBins;
    const std::size_t from = Centre < 2 ? 0 : Centre - 2, to = std::min(Centre + 2, Nyquist);
    double power = 0;
    for (std::size_t k = from; k <= to; ++k) power += Sides(k) * sums[k];
    return std::sqrt(power / (static_cast<double>(used_[Index(Channel)]) * SpectrumSegment * Hann().SumOfSquares));
}

std::optional<double> TSpectra::MainsRms(int Channel, double Rate, double MainsHz) const
{
    if (!Sums(Channel, Rate) || !(std::isfinite(MainsHz) && MainsHz > 0) || Rate < 2 * MainsHz) return std::nullopt;
    // At most Nyquist, as the rate is at least twice the mains.
    const double bin = MainsHz / Rate * SpectrumSegment;
    return BandRms(Channel, static_cast<std::size_t>(std::ceil(bin - 0.5)));
}

std::optional<std::size_t> TSpectra::PeakBin(int Channel, double Rate) const
{
    const double *sums = Sums(Channel, Rate);
    if (!sums) return std::nullopt;
    std::size_t peak = 1;
    for (std::size_t k = 2; k <= Nyquist; ++k)
        if (Sides(k) * sums[k] > Sides(peak) * sums[peak]) peak = k;
    return peak;
}

std::optional<double> TSpectra::PeakHz(int Channel, double Rate) const
{
    const std::optional<std::size_t> peak = PeakBin(Channel, Rate);
    if (!peak) return std::nullopt;
    return static_cast<double>(*peak) * Rate / SpectrumSegment;
}

std::optional<double> TSpectra::PeakRms(int Channel, double Rate) const
{
    const std::optional<std::size_t> peak = PeakBin(Channel, Rate);
    if (!peak) return std::nullopt;
    return BandRms(Channel, *peak);
}

std::optional<TPsd> TSpectra::Psd(int Channel, double Rate) const
{
    const double *sums = Sums(Channel, Rate);
    if (!sums) return std::nullopt;
    const double scale = static_cast<double>(used_[Index(Channel)]) * Rate * Hann().SumOfSquares;
    TPsd out;
    out.Hz.resize(SpectrumBins);
    out.Density.resize(SpectrumBins);
    for (std::size_t k = 0; k < SpectrumBins; ++k) {
        out.Hz[k] = static_cast<double>(k) * Rate / SpectrumSegment;
        out.Density[k] = Sides(k) * sums[k] / scale;
    }
    return out;
}
