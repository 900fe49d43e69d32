#include "state/FloatClass.h"

#include <bit>
#include <cstdint>

namespace {
constexpr std::uint64_t ExponentMask = 0x7FF0000000000000ull;
constexpr std::uint64_t FractionMask = 0x000FFFFFFFFFFFFFull;
}

TFloatClass FloatClassOf(double Value) noexcept
{
    const auto bits = std::bit_cast<std::uint64_t>(Value);
    const auto exponent = bits & ExponentMask;
    const auto fraction = bits & FractionMask;
    if (exponent == ExponentMask)
        return fraction == 0 ? TFloatClass::fcInfinite : TFloatClass::fcNaN;
    // Widened to the extended format a subnormal double becomes a normal
    // number, so only the two zeros are left for fcZero.
    if (exponent == 0 && fraction == 0)
        return TFloatClass::fcZero;
    return TFloatClass::fcNormal;
}

bool IsNaN(double Value) noexcept
{
    return FloatClassOf(Value) == TFloatClass::fcNaN;
}
