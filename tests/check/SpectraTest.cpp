#include "check/Spectra.h"
#include "state/ChannelTable.h"
#include "tests/support/ParamNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr long double Pi = 3.141592653589793238462643383279502884L;
constexpr std::size_t N = 256;

// Welch's method written out plainly, in long double: every half-overlapping
// segment of 256 with all values finite, less its mean, times the periodic
// Hann window, through a direct DFT; scipy's one-sided density from the
// averaged |X_k|^2, and the figures read from that density over frequency.
struct TReference {
    std::uint64_t Used = 0, LeftOut = 0;
    std::vector<long double> Density;  // at fs, SpectrumBins of them
    long double BinHz = 0;

    // The RMS of bins Centre - 2 .. Centre + 2 (those that exist): the
    // density integrated, times the bin width.
    double BandRms(long double Centre) const
    {
        long double power = 0;
        for (long double k = Centre - 2; k <= Centre + 2; ++k)
            if (k >= 0 && k < static_cast<long double>(Density.size()))
                power += Density[static_cast<std::size_t>(k)] * BinHz;
        return static_cast<double>(std::sqrt(power));
    }
    // The bin whose frequency lies nearest, the lower of two as near.
    std::size_t Nearest(long double Hz) const
    {
        std::size_t best = 0;
        for (std::size_t k = 1; k < Density.size(); ++k)
            if (std::fabs(k * BinHz - Hz) < std::fabs(best * BinHz - Hz)) best = k;
        return best;
    }
    std::size_t Peak() const
    {
        std::size_t best = 1;
        for (std::size_t k = 2; k < Density.size(); ++k)
            if (Density[k] > Density[best]) best = k;
        return best;
    }
};

TReference Welch(const std::vector<double> &X, double Rate)
{
    std::array<long double, N> window{}, cosine{}, sine{};
    long double squares = 0;
    for (std::size_t n = 0; n < N; ++n) {
        const long double angle = 2 * Pi * static_cast<long double>(n) / N;
        window[n] = 0.5L - 0.5L * std::cos(angle);
        squares += window[n] * window[n];
        cosine[n] = std::cos(angle);
        sine[n] = std::sin(angle);
    }
    TReference r;
    std::vector<long double> sums(N / 2 + 1);
    for (std::size_t start = 0; start + N <= X.size(); start += N / 2) {
        bool finite = true;
        long double mean = 0;
        for (std::size_t n = 0; n < N; ++n) {
            finite = finite && std::isfinite(X[start + n]);
            mean += X[start + n];
        }
        if (!finite) {
            ++r.LeftOut;
            continue;
        }
        ++r.Used;
        mean /= N;
        for (std::size_t k = 0; k < sums.size(); ++k) {
            long double re = 0, im = 0;
            for (std::size_t n = 0; n < N; ++n) {
                const long double y = (X[start + n] - mean) * window[n];
                re += y * cosine[k * n % N];
                im -= y * sine[k * n % N];
            }
            sums[k] += re * re + im * im;
        }
    }
    if (r.Used == 0) return r;
    const long double fs = Rate;
    r.BinHz = fs / N;
    for (std::size_t k = 0; k < sums.size(); ++k) {
        const long double sides = k == 0 || k == N / 2 ? 1 : 2;
        r.Density.push_back(sides * sums[k] / (static_cast<long double>(r.Used) * fs * squares));
    }
    return r;
}

const std::vector<double> &WhiteNoise()
{
    static const std::vector<double> noise = [] {
        std::mt19937_64 random(7);
        std::normal_distribution<double> normal(0.0, 3.0);
        std::vector<double> out(4096);
        for (double &v : out) v = normal(random);
        return out;
    }();
    return noise;
}

double Sine(double Amplitude, double Hz, std::size_t Block, double Rate)
{
    return Amplitude * std::sin(2 * std::numbers::pi * Hz * static_cast<double>(Block) / Rate + 0.3);
}

struct TCase {
    const char *Name;
    double Rate, MainsHz;
    std::size_t Blocks;
    std::function<double(std::size_t Block, double Rate)> Value;
    std::uint64_t Segments, LeftOut;
    // What the mains reading must come near, and how near, where the row
    // says: a hum of amplitude A reads A / sqrt(2). At a bin's centre the
    // Hann window leaves the sine's power in that bin and the one either
    // side, all inside the band, so only rounding is left (1e-12). Half a
    // bin off, the worst, the side lobes beyond two bins take 2.5e-4 of the
    // RMS away (summed out for this window), so 5e-4 holds anywhere between.
    std::optional<double> MainsNear = std::nullopt;
    double Relative = 0;
    // White noise spreads its power over all 128 bins; the five of the
    // band hold some 4% of it, an RMS near a fifth of the noise's.
    std::optional<double> MainsBelow = std::nullopt;

    friend void PrintTo(const TCase &Case, std::ostream *Out) { *Out << Case.Name; }
};

const double HumOf3 = 3 / std::sqrt(2.0);

const TCase Cases[] = {
    // 50 Hz at 200 a second is bin 64 exactly; an offset the detrend takes.
    {"hum of 3 at 50 Hz, 200 blocks a second", 200, 50, 2048,
     [](std::size_t b, double rate) { return 5 + Sine(3, 50, b, rate); }, 15, 0, HumOf3, 1e-12},
    // Bin 12.8: between bins, its lobe over three of the band's five.
    {"hum of 3 at 50 Hz, 1000 blocks a second", 1000, 50, 2048,
     [](std::size_t b, double rate) { return Sine(3, 50, b, rate); }, 15, 0, HumOf3, 5e-4},
    {"hum of 3 at 60 Hz, 480 blocks a second", 480, 60, 2048,
     [](std::size_t b, double rate) { return -2 + Sine(3, 60, b, rate); }, 15, 0, HumOf3, 1e-12},
    {"white noise of 3", 1000, 50, 4096, [](std::size_t b, double) { return WhiteNoise()[b]; }, 31, 0,
     std::nullopt, 0, HumOf3 / 2},
    // Summed exactly, so its segments less their mean are zeros: nothing but
    // zero can come out, and every bin ties for the peak.
    {"constant channel", 200, 50, 1024, [](std::size_t, double) { return 3.25; }, 7, 0, 0.0, 0},
    // Block 300 is in the segments from 128 and 256, block 900 in the one
    // from 768, block 1000 too.
    {"missing and infinite values", 200, 50, 1024,
     [](std::size_t b, double rate) {
         if (b == 300) return NaN;
         if (b == 900) return Inf;
         if (b == 1000) return -Inf;
         return Sine(3, 50, b, rate);
     },
     4, 3},
    {"255 blocks, not a segment", 200, 50, 255, [](std::size_t b, double rate) { return Sine(3, 50, b, rate); },
     0, 0},
    // Nyquist is 45 Hz: the mains is beyond what the blocks can show, the
    // hum at 30 Hz is not.
    {"rate below twice the mains", 90, 50, 1024, [](std::size_t b, double rate) { return Sine(3, 30, b, rate); }, 7,
     0},
    // Exactly twice: the mains is the Nyquist bin, the band cut there.
    {"rate twice the mains", 100, 50, 1024, [](std::size_t b, double rate) { return Sine(3, 49, b, rate); }, 7, 0},
};

// The row's values go to the first, a middle and the last channel; every
// other channel holds a loud sine of its own with a missing value early on,
// so that a value taken from the wrong channel shows.
std::vector<std::array<double, ChannelCount>> Blocks(const TCase &Case)
{
    std::vector<std::array<double, ChannelCount>> out(Case.Blocks);
    for (std::size_t b = 0; b < Case.Blocks; ++b)
        for (std::size_t c = 0; c < ChannelCount; ++c)
            out[b][c] = b == 5 + c ? NaN : 1000 * std::sin(0.9 * static_cast<double>(b) + static_cast<double>(c));
    for (std::size_t b = 0; b < Case.Blocks; ++b)
        for (const std::size_t c : {std::size_t{0}, std::size_t{77}, std::size_t{ChannelCount - 1}})
            out[b][c] = Case.Value(b, Case.Rate);
    return out;
}

class SpectraAgainstDirectDft : public ::testing::TestWithParam<TCase> {};

// The figures equal the plain computation's to 1e-9 of their size. A
// density's rounding in the transform is of the order of the segment's
// whole power, not of its own bin (those the window leaves near zero hold
// only rounding), so each density is held to 1e-9 of the channel's largest.
TEST_P(SpectraAgainstDirectDft, ReadsWhatThePlainComputationDoes)
{
    const TCase &row = GetParam();
    TSpectra spectra;
    for (const auto &block : Blocks(row)) spectra.Add(block.data());

    std::vector<double> values(row.Blocks);
    for (std::size_t b = 0; b < row.Blocks; ++b) values[b] = row.Value(b, row.Rate);
    const TReference expected = Welch(values, row.Rate);
    ASSERT_EQ(expected.Used, row.Segments);
    ASSERT_EQ(expected.LeftOut, row.LeftOut);

    for (const int channel : {0, 77, ChannelCount - 1}) {
        SCOPED_TRACE("channel " + std::to_string(channel));
        EXPECT_EQ(spectra.Segments(channel), row.Segments);
        EXPECT_EQ(spectra.SegmentsLeftOut(channel), row.LeftOut);
        for (const double rate : {0.0, -row.Rate, NaN, Inf}) {
            EXPECT_FALSE(spectra.MainsRms(channel, rate, row.MainsHz) || spectra.PeakHz(channel, rate) ||
                         spectra.PeakRms(channel, rate) || spectra.Psd(channel, rate));
        }
        if (row.Segments == 0) {
            EXPECT_FALSE(spectra.MainsRms(channel, row.Rate, row.MainsHz) || spectra.PeakHz(channel, row.Rate) ||
                         spectra.PeakRms(channel, row.Rate) || spectra.Psd(channel, row.Rate));
            continue;
        }

        const std::optional<TPsd> psd = spectra.Psd(channel, row.Rate);
        ASSERT_TRUE(psd);
        ASSERT_EQ(psd->Hz.size(), SpectrumBins);
        ASSERT_EQ(psd->Density.size(), SpectrumBins);
        long double largest = 0;
        for (const long double d : expected.Density) largest = std::max(largest, d);
        for (std::size_t k = 0; k < SpectrumBins; ++k) {
            EXPECT_DOUBLE_EQ(psd->Hz[k], static_cast<double>(k * expected.BinHz)) << "bin " << k;
            EXPECT_NEAR(psd->Density[k], static_cast<double>(expected.Density[k]), 1e-9 * static_cast<double>(largest))
                << "bin " << k;
        }

        const std::size_t peak = expected.Peak();
        ASSERT_TRUE(spectra.PeakHz(channel, row.Rate) && spectra.PeakRms(channel, row.Rate));
        EXPECT_DOUBLE_EQ(*spectra.PeakHz(channel, row.Rate), static_cast<double>(peak * expected.BinHz));
        const double peakRms = expected.BandRms(static_cast<long double>(peak));
        EXPECT_NEAR(*spectra.PeakRms(channel, row.Rate), peakRms, 1e-9 * peakRms);

        const std::optional<double> mains = spectra.MainsRms(channel, row.Rate, row.MainsHz);
        if (row.Rate < 2 * row.MainsHz) {
            EXPECT_FALSE(mains);
            continue;
        }
        ASSERT_TRUE(mains);
        const double mainsRms = expected.BandRms(static_cast<long double>(expected.Nearest(row.MainsHz)));
        EXPECT_NEAR(*mains, mainsRms, 1e-9 * mainsRms);
        if (row.MainsNear) {
            EXPECT_NEAR(*mains, *row.MainsNear, row.Relative * *row.MainsNear);
        }
        if (row.MainsBelow) {
            EXPECT_LT(*mains, *row.MainsBelow);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Data, SpectraAgainstDirectDft, ::testing::ValuesIn(Cases),
                         [](const auto &Info) { return CaseName(Info.param.Name); });

} // namespace
