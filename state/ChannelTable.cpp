#include "state/ChannelTable.h"

#include "state/ChannelTrace.h"
#include "state/Clock.h"
#include "state/FloatClass.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

std::array<TChannelReading, ChannelCount> Channels;
std::vector<std::string> Errors;
std::recursive_mutex DataMutex;

double MissingValue() noexcept
{
    return std::bit_cast<double>(MissingBits);
}

void ResetChannels() noexcept
{
    const double missing = MissingValue();
    for (auto &reading : Channels) {
        reading.Latest = missing;
        reading.Avg16 = missing;
        reading.Avg256 = missing;
    }
}

namespace {

// Read off the bit pattern, like the classification itself, so that the test
// is inlined into the update that runs 128 times per delivery.
bool IsInfinite(double Value) noexcept
{
    return (std::bit_cast<std::uint64_t>(Value) & ~(std::uint64_t{1} << 63)) == 0x7FF0000000000000ull;
}

// Magnitude below which (Average * (N - 1) + Value) cannot overflow a double
// for N up to 256: 2^1015 * 256 = 2^1023.
constexpr double PlainRangeLimit = 0x1p1015;

// Average := (Average * (N - 1) + Value) / N for N = 16 or 256, where Scale is
// the exact power of two 1/N; neither argument is NaN. Infinities are settled
// without arithmetic so that inf - inf never raises the invalid-operation
// exception; everything finite stays finite.
template <int N>
double MoveAverage(double Average, double Value) noexcept
{
    constexpr double Weight = N - 1;
    constexpr double Scale = 1.0 / N;
    // The usual case first: two ordinary magnitudes (which excludes the
    // infinities) and plain double arithmetic.
    if (std::fabs(Average) < PlainRangeLimit && std::fabs(Value) < PlainRangeLimit) [[likely]]
        return (Average * Weight + Value) * Scale;
    const bool averageInfinite = IsInfinite(Average);
    const bool valueInfinite = IsInfinite(Value);
    if (averageInfinite || valueInfinite) {
        if (averageInfinite && valueInfinite && std::signbit(Average) != std::signbit(Value))
            return MissingValue();
        return averageInfinite ? Average : Value;
    }
    // Near the top of the double range the intermediate needs the extended
    // exponent range; where long double has none (MSVC), scaling first by
    // the exact power of two keeps the intermediate in range instead.
    if constexpr (std::numeric_limits<long double>::max_exponent >
                  std::numeric_limits<double>::max_exponent) {
        const long double sum = static_cast<long double>(Average) * Weight + Value;
        return static_cast<double>(sum * Scale);
    } else {
        return (Average * Scale) * Weight + Value * Scale;
    }
}

} // namespace

void UpdateChannel(TChannelReading &Reading, double Value)
{
    std::lock_guard lock(DataMutex);
    Reading.Latest = Value;
    if (!IsNaN(Value)) {
        Reading.Avg16 = IsNaN(Reading.Avg16) ? Value : MoveAverage<16>(Reading.Avg16, Value);
        Reading.Avg256 = IsNaN(Reading.Avg256) ? Value : MoveAverage<256>(Reading.Avg256, Value);
    }
    // A channel whose trend is open records what it now holds, under the
    // lock the update holds anyway; the others pay one null test.
    // (Compared as addresses: a record outside the table has no trace.)
    const auto offset = reinterpret_cast<std::uintptr_t>(&Reading) - reinterpret_cast<std::uintptr_t>(Channels.data());
    if (offset < sizeof Channels) [[likely]] {
        if (TChannelTrace *trace = Traces[offset / sizeof(TChannelReading)]) [[unlikely]]
            trace->Append({ClockNow(), Reading.Latest, Reading.Avg16, Reading.Avg256});
    }
}

void AddError(const std::string &Code)
{
    std::lock_guard lock(DataMutex);
    Errors.push_back(Code);
}
