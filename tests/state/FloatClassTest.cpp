/*
 * Runs FloatClassOf and IsNaN over a table of exact bit patterns, first for the right class and
 * then for side effects on the thread's floating-point state. Both tests share the one table, so a
 * new row is checked for its class and in four rounding modes.
 */
#include "state/FloatClass.h"
#include "tests/support/ParamNames.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cstdint>
#include <limits>
#include <ostream>

namespace {

double FromBits(std::uint64_t Bits) { return std::bit_cast<double>(Bits); }

struct TClassCase {
    const char *Name;
    std::uint64_t Bits;
    TFloatClass Expected;
};

// The rows sit on the borders between classes. With all exponent bits set, a zero fraction is an
// infinity, and a single fraction bit, as in 0x7FF0000000000001, makes it a NaN. Subnormals count
// as fcNormal, and the sign never changes the class.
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

void PrintTo(const TClassCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class FloatClassOfValue : public ::testing::TestWithParam<TClassCase> {};

TEST_P(FloatClassOfValue, ClassifiesAsAWidenedDoubleWould)
{
    const TClassCase &c = GetParam();
    const double value = FromBits(c.Bits);
    EXPECT_EQ(FloatClassOf(value), c.Expected);
    EXPECT_EQ(IsNaN(value), c.Expected == TFloatClass::fcNaN);
}

// Not even a signalling NaN raises an exception, the thread's rounding mode
// changes no result, and classifying leaves that mode as it found it.
TEST_P(FloatClassOfValue, RaisesNoFloatingPointExceptionWhateverTheRoundingMode)
{
    const TClassCase &c = GetParam();
    const int saved = std::fegetround();
    for (const int mode : {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0) << "rounding mode " << mode;
        std::feclearexcept(FE_ALL_EXCEPT);
        const TFloatClass result = FloatClassOf(FromBits(c.Bits));
        // Flags and mode are read straight after the call, and the old mode is restored before the
        // checks, so a failing check cannot disturb the readings or leave later tests in another
        // rounding mode.
        const int raised = std::fetestexcept(FE_ALL_EXCEPT);
        const int modeAfter = std::fegetround();
        std::fesetround(saved);
        EXPECT_EQ(result, c.Expected) << "rounding mode " << mode;
        EXPECT_EQ(raised, 0) << "rounding mode " << mode;
        EXPECT_EQ(modeAfter, mode);
    }
}

// The case names hold spaces and signs, which GoogleTest does not allow in test names, so they go
// through CaseName.
INSTANTIATE_TEST_SUITE_P(IeeeCategories, FloatClassOfValue, ::testing::ValuesIn(ClassCases),
                         [](const ::testing::TestParamInfo<TClassCase> &Info) { return CaseName(Info.param.Name); });

} // namespace
