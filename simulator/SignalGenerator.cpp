#include "simulator/SignalGenerator.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

namespace ZavSim {

namespace {

// SplitMix64's finaliser: a cheap, well-mixed hash. Noise is drawn by hashing
// (seed, block, channel) rather than by stepping a generator, so a value
// does not depend on how many blocks were skipped or how often the
// configuration changed before it.
std::uint64_t Mix(std::uint64_t x) noexcept
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Uniform in [0, 1) from the top 53 bits.
double Unit(std::uint64_t Bits) noexcept
{
    return static_cast<double>(Bits >> 11) * 0x1.0p-53;
}

double HumAt(const THum &Hum, double Time) noexcept
{
    if (Hum.Amplitude == 0)
        return 0;
    // As for the slow signal: the time reduced to one cycle first.
    const double period = 1 / Hum.Hz;
    return Hum.Amplitude * std::sin(2 * std::numbers::pi * (std::fmod(Time, period) / period));
}

} // namespace

bool BreakDetectOn(double Threshold) noexcept
{
    return Threshold > 0 && std::isfinite(Threshold);
}

void ComputeBlock(const TSimConfig &Config, bool DetectBreaks, std::uint64_t Index, double Time,
                  TBlockValues &Values) noexcept
{
    // A run may outlast the range of a double (a tiny rate delivered flat
    // out); its time then stays at the largest one.
    constexpr double Largest = std::numeric_limits<double>::max();
    const double time = std::isnan(Time) ? 0.0 : std::clamp(Time, -Largest, Largest);
    const std::uint64_t blockKey = Mix(Config.Seed ^ Mix(Index));
    for (int i = 0; i < SimChannelCount; ++i) {
        const std::uint64_t a = Mix(blockKey + 2 * static_cast<std::uint64_t>(i));
        const std::uint64_t b = Mix(blockKey + 2 * static_cast<std::uint64_t>(i) + 1);
        if (Config.OpenLeads[i]) {
            Values[i] = DetectBreaks ? std::numeric_limits<double>::quiet_NaN()
                                     : (2 * Unit(a) - 1) * FloatingInputSpan;
            continue;
        }
        const TChannelSignal &s = Config.Signals[i];
        // The place in the cycle, from the time and the phase each reduced to
        // one cycle first (fmod is exact): the sine's argument stays small
        // however long the run and however short the period, where the
        // quotient Time / Period could overflow to an infinity and give NaN.
        const double cycle =
            std::fmod(std::fmod(time, s.Period) / s.Period + std::fmod(s.Phase, 360.0) / 360.0, 1.0);
        const double slow = s.Amplitude * std::sin(2 * std::numbers::pi * cycle);
        // The sum of two uniforms: a triangular spread within +-Noise that
        // favours small deviations, as real noise does.
        const double noise = s.Noise * (Unit(a) + Unit(b) - 1);
        Values[i] = s.Offset + slow + noise + HumAt(Config.Hums[static_cast<std::size_t>(i)], time);
    }
    // A short makes the second channel read what the first does, after the
    // first's own signal, hum and open lead are in.
    for (int i = 0; i < SimChannelCount; ++i)
        if (const int source = Config.ShortedTo[static_cast<std::size_t>(i)]; source != NotShorted)
            Values[i] = Values[static_cast<std::size_t>(source)];
}

void EncodeBlock(const TBlockValues &Values, unsigned char *Block, std::uint32_t Size) noexcept
{
    const std::uint32_t bytes = std::min<std::uint32_t>(Size, SimChannelCount * sizeof(double));
    for (std::uint32_t k = 0; k < bytes; ++k) {
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(Values[k / 8]);
        Block[k] = static_cast<unsigned char>(bits >> (8 * (k % 8)));
    }
}

} // namespace ZavSim
