#include "FloatClass.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cstdint>
#include <limits>

namespace {

double FromBits(std::uint64_t Bits) { return std::bit_cast<double>(Bits); }

struct TClassCase {
    const char *Name;
    std::uint64_t Bits;
    TFloatClass Expected;
};

const TClassCase ClassCases[] = {
    {"+0", 0x0000000000000000ull, TFloatClass::fcZero},
    {"-0", 0x8000000000000000ull, TFloatClass::fcZero},
    {"smallest subnormal", 0x0000000000000001ull, TFloatClass::fcNormal},
    {"largest subnormal", 0x000FFFFFFFFFFFFFull, TFloatClass::fcNormal},
    {"-smallest subnormal", 0x8000000000000001ull, TFloatClass::fcNormal},
    {"one", 0x3FF0000000000000ull, TFloatClass::fcNormal},
    {"-max", 0xFFEFFFFFFFFFFFFFull, TFloatClass::fcNormal},
    {"+inf", 0x7FF0000000000000ull, TFloatClass::fcInfinite},
    {"-inf", 0xFFF0000000000000ull, TFloatClass::fcInfinite},
    {"missing marker", 0xFFF8000000000000ull, TFloatClass::fcNaN},
    {"+quiet NaN", 0x7FF8000000000000ull, TFloatClass::fcNaN},
    {"quiet NaN with payload", 0x7FFFFFFFFFFFFFFFull, TFloatClass::fcNaN},
    {"+signalling NaN", 0x7FF0000000000001ull, TFloatClass::fcNaN},
    {"-signalling NaN", 0xFFF4000000000000ull, TFloatClass::fcNaN},
};

TEST(FloatClass, EveryIeeeCategoryClassifiesAsAWidenedDoubleWould)
{
    for (const auto &c : ClassCases) {
        const double value = FromBits(c.Bits);
        EXPECT_EQ(FloatClassOf(value), c.Expected) << c.Name;
        EXPECT_EQ(IsNaN(value), c.Expected == TFloatClass::fcNaN) << c.Name;
    }
}

TEST(FloatClass, RaisesNoFloatingPointExceptionAndLeavesNoTrace)
{
    std::feclearexcept(FE_ALL_EXCEPT);
    for (int round = 0; round < 1000; ++round)
        for (const auto &c : ClassCases)
            ASSERT_EQ(FloatClassOf(FromBits(c.Bits)), c.Expected) << c.Name << " in round " << round;
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
}

TEST(FloatClass, OrdinalsKeepTheirDeclaredOrder)
{
    EXPECT_EQ(static_cast<int>(TFloatClass::fcZero), 0);
    EXPECT_EQ(static_cast<int>(TFloatClass::fcNaN), 4);
    EXPECT_EQ(static_cast<int>(TFloatClass::fcEmpty), 6);
}

} // namespace
