// The delivery routine with arbitrary blocks of arbitrary sizes. The first
// byte chooses how often the rest is delivered and by how many bytes each
// further delivery starts later; every delivery is checked against the table
// as it was before it. The block is an exactly-sized heap copy, so a read past
// its end is caught.
#include "tests/support/BlockBytes.h"
#include "state/ChannelTable.h"
#include "tests/support/CountingSink.h"
#include "acquisition/Delivery.h"
#include "state/FloatClass.h"
#include "tests/fuzz/FuzzSupport.h"

#include <array>
#include <bit>
#include <cmath>
#include <limits>

using namespace FuzzSupport;

namespace {

TCountingSink Sink;

std::uint64_t Bits(double Value) { return std::bit_cast<std::uint64_t>(Value); }

// Checks one running average after a non-missing Value moved it from Before.
// Weight is 15 or 255, Scale 1/16 or 1/256.
void CheckAverage(const char *Name, int Channel, double Before, double Value, double After, double Weight,
                  double Scale)
{
    const auto fail = [&](const char *What) {
        Fail(std::string(Name) + " of channel " + std::to_string(Channel) + ": " + What + "; before " +
             Describe(Before) + ", value " + Describe(Value) + ", after " + Describe(After));
    };
    if (IsNaN(Before)) {
        if (Bits(After) != Bits(Value)) fail("the first value must seed the average exactly");
        return;
    }
    if (std::isinf(Before) || std::isinf(Value)) {
        if (std::isinf(Before) && std::isinf(Value) && std::signbit(Before) != std::signbit(Value)) {
            if (!IsNaN(After)) fail("opposite infinities must leave the average missing");
        } else if (Bits(After) != Bits(std::isinf(Before) ? Before : Value)) {
            fail("an infinity must take over the average");
        }
        return;
    }
    if (!std::isfinite(After)) fail("finite values must keep the average finite");
    // The product (at most 61 significant bits) is exact in the extended
    // format and the sum nearly so. Allowed is what carrying the product and
    // the sum with a 53-bit significand may cost, plus the final rounding.
    const long double product = static_cast<long double>(Before) * Weight;
    const long double exact = (product + Value) * Scale;
    const long double allowed =
        (std::fabs(product) * 0x1p-52L + std::fabs(exact / Scale) * 0x1p-52L) * Scale +
        std::fabs(exact) * 0x1p-52L + 2 * std::numeric_limits<double>::denorm_min();
    if (std::fabs(static_cast<long double>(After) - exact) > allowed) fail("the average moved by the wrong amount");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    static const bool opened = (OpenDelivery(Sink), true);
    static_cast<void>(opened);

    const unsigned header = Size > 0 ? Data[0] : 0;
    const int rounds = 1 + static_cast<int>(header & 3);
    const std::size_t shift = (header >> 2) & 15;
    const std::size_t blockSize = Size > 0 ? Size - 1 : 0;
    const auto copy = ExactCopy(Data + (Size > 0 ? 1 : 0), blockSize);

    ResetChannels();
    for (int round = 0; round < rounds; ++round) {
        const std::size_t skip = static_cast<std::size_t>(round) * shift;
        if (skip > blockSize) break;
        const unsigned char *block = blockSize - skip == 0 ? nullptr : copy.get() + skip;
        const auto size = static_cast<std::uint32_t>(blockSize - skip);

        const std::array<TChannelReading, ChannelCount> before = Channels;
        const long posts = Sink.Posts;
        BeginRefresh();
        DataCallback(block, size);

        const std::size_t count = block == nullptr ? 0 : std::min<std::size_t>(size / 8, ChannelCount);
        if (Sink.Posts != posts + (count > 0 ? 1 : 0))
            Fail("a delivery of " + std::to_string(size) + " bytes posted " + std::to_string(Sink.Posts - posts) +
                 " refreshes");
        for (std::size_t i = 0; i < ChannelCount; ++i) {
            const TChannelReading &was = before[i];
            const TChannelReading &now = Channels[i];
            const int channel = static_cast<int>(i);
            if (i >= count) {
                if (Bits(now.Latest) != Bits(was.Latest) || Bits(now.Avg16) != Bits(was.Avg16) ||
                    Bits(now.Avg256) != Bits(was.Avg256))
                    Fail("channel " + std::to_string(i) + " changed by a block of " + std::to_string(size) +
                         " bytes that does not cover it");
                continue;
            }
            const double value = TestBlocks::ElementAt(block, i);
            if (Bits(now.Latest) != Bits(value))
                Fail("channel " + std::to_string(i) + " latest is " + Describe(now.Latest) + ", delivered " +
                     Describe(value));
            if (IsNaN(value)) {
                if (Bits(now.Avg16) != Bits(was.Avg16) || Bits(now.Avg256) != Bits(was.Avg256))
                    Fail("a missing value moved the averages of channel " + std::to_string(i));
                continue;
            }
            CheckAverage("Avg16", channel, was.Avg16, value, now.Avg16, 15.0, 0.0625);
            CheckAverage("Avg256", channel, was.Avg256, value, now.Avg256, 255.0, 0.00390625);
        }
    }
    return 0;
}
