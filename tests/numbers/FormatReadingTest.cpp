#include "numbers/FormatReading.h"

#include "numbers/DecimalSeparator.h"
#include "tests/numbers/ExactDecimal.h"
#include "tests/support/ScopedDecimalSeparator.h"
#include "tests/support/SystemLocale.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ExactDecimal::ReferenceFormatReading;

constexpr double Inf = std::numeric_limits<double>::infinity();
const std::string ArabicSeparator = "\xD9\xAB"; // U+066B, two bytes

std::string Describe(double Value)
{
    std::ostringstream text;
    text << std::hexfloat << Value << " (" << std::defaultfloat;
    text.precision(17);
    text << Value << ")";
    return text.str();
}

struct TFormatCase {
    double Value;
    const char *Expected;
};

const TFormatCase FormatCases[] = {
    // Halves go away from zero, but only true halves: a double that merely
    // prints as a half may lie on either side of it.
    {0.25, "0.3"},
    {-0.25, "-0.3"},
    {1.25, "1.3"},
    {-1.25, "-1.3"},
    {0.75, "0.8"},
    {0.35, "0.3"},  // the double lies just below 0.35
    {0.45, "0.5"},  // ... and this one just above 0.45
    {0.15, "0.1"},
    {0.05, "0.1"},
    {0.049999999999999996, "0.0"}, // 0.05's lower neighbour
    {0.05000000000000001, "0.1"},  // 0.05's upper neighbour
    {-0.05, "-0.1"},
    {0.95, "0.9"},
    {9.95, "9.9"},
    {99.95, "100.0"}, // the rounding carries into a new digit
    {999999.95, "999999.9"},
    {12.34, "12.3"},
    {1234.56, "1234.6"},
    {1.000003814697265625, "1.0"}, // 19 digits, a tie at the 18th

    // Zero and everything that rounds to it carries no sign.
    {0.0, "0.0"},
    {-0.0, "0.0"},
    {0.04, "0.0"},
    {-0.04, "0.0"},
    {5e-324, "0.0"},
    {-5e-324, "0.0"},
    {1e-300, "0.0"},
    {DBL_MIN, "0.0"},

    // Fixed point up to just below 1E18, all integer digits written.
    {1e17, "100000000000000000.0"},
    {1e17 + 16, "100000000000000016.0"},
    {123456789012345678.0, "123456789012345680.0"}, // the nearest double
    {999999999999999872.0, "999999999999999872.0"}, // the largest below 1E18
    {-999999999999999872.0, "-999999999999999872.0"},
    {4503599627370495.5, "4503599627370495.5"}, // 2^52 - 0.5: 17 digits and a half

    // Scientific from 1E18 on, up to 18 digits, trailing zeros dropped.
    {1e18, "1E18"},
    {-2.5e18, "-2.5E18"},
    {1.5e20, "1.5E20"},
    {1e19, "1E19"},
    {1000000000000000128.0, "1.00000000000000013E18"},
    {1.2345678901234567e25, "1.23456789012345661E25"},
    {DBL_MAX, "1.79769313486231571E308"},
    {-DBL_MAX, "-1.79769313486231571E308"},
    {1e308, "1.00000000000000001E308"},

    {Inf, "INF"},
    {-Inf, "-INF"},
};

TEST(FormatReading, WritesEachValueOfTheTable)
{
    for (const auto &c : FormatCases) EXPECT_EQ(FormatReading(c.Value, "."), c.Expected) << Describe(c.Value);
}

TEST(FormatReading, ReferenceAgreesWithTheTable)
{
    for (const auto &c : FormatCases)
        EXPECT_EQ(ReferenceFormatReading(c.Value, "."), c.Expected) << Describe(c.Value);
}

TEST(FormatReading, NaNGivesAMarkerInsteadOfANumber)
{
    EXPECT_EQ(FormatReading(std::bit_cast<double>(0xFFF8000000000000ull), "."), "NAN");
    EXPECT_EQ(FormatReading(std::numeric_limits<double>::quiet_NaN(), ","), "NAN");
    EXPECT_EQ(FormatReading(std::numeric_limits<double>::signaling_NaN(), "."), "NAN");
}

struct TSeparatorCase {
    double Value;
    const char *Separator;
    const char *Expected;
};

TEST(FormatReading, PutsTheGivenSeparatorWhereverOneBelongs)
{
    const TSeparatorCase cases[] = {
        {12.34, ",", "12,3"},
        {-0.05, ",", "-0,1"},
        {-0.0, ",", "0,0"},
        {1.5e20, ",", "1,5E20"},
        {1e18, ",", "1E18"}, // one digit: no separator at all
        {Inf, ",", "INF"},
        {12.34, "\xD9\xAB", "12\xD9\xAB" "3"},
        {-2.5e18, "\xD9\xAB", "-2\xD9\xAB" "5E18"},
        {999999999999999872.0, "\xD9\xAB", "999999999999999872\xD9\xAB" "0"},
        {-DBL_MAX, "\xF0\x9F\x98\x80", "-1\xF0\x9F\x98\x80" "79769313486231571E308"}, // four bytes
        {1234.56, "", "12346"}, // degenerate, but taken as given
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatReading(c.Value, c.Separator), c.Expected) << Describe(c.Value) << " with '" << c.Separator << "'";
}

TEST(FormatReading, WithoutSeparatorUsesTheUsersCurrentOne)
{
    {
        TScopedDecimalSeparator user('.');
        ASSERT_TRUE(user.Changed());
        EXPECT_EQ(FormatReading(1234.56), "1234.6");
    }
    // Whether the system offers a comma is asked of the system: a separator
    // reader that fails must fail here, not skip. A change while the program
    // runs counts from the next reading on.
    TScopedDecimalSeparator user(',');
    if (!user.Changed())
        GTEST_SKIP() << SystemLocale::German << " is not installed (scripts/setup.sh installs it)";
    EXPECT_EQ(DecimalSeparator(), ",");
    EXPECT_EQ(FormatReading(1234.56), "1234,6");
    EXPECT_EQ(FormatReading(-2.5e18), "-2,5E18");
}

// Runs every value through both the real code and the exact reference, and
// reports the first few disagreements.
class FormatCrossCheck {
public:
    void Check(double Value, const std::string &Separator = ".")
    {
        ++Checked;
        const std::string actual = FormatReading(Value, Separator);
        const std::string expected = ReferenceFormatReading(Value, Separator);
        if (actual == expected) return;
        ++Failures;
        if (Failures <= 10)
            ADD_FAILURE() << Describe(Value) << ": got " << actual << ", expected " << expected;
    }
    ~FormatCrossCheck()
    {
        EXPECT_EQ(Failures, 0) << "of " << Checked << " values";
    }

private:
    int Checked = 0;
    int Failures = 0;
};

TEST(FormatReading, AgreesWithExactArithmeticOnRandomBitPatterns)
{
    std::mt19937_64 random(20240601);
    FormatCrossCheck check;
    for (int i = 0; i < 20000; ++i) {
        const double value = std::bit_cast<double>(random());
        if (std::isnan(value)) continue;
        check.Check(value, i % 4 == 0 ? ArabicSeparator : std::string("."));
    }
}

TEST(FormatReading, AgreesWithExactArithmeticOnValuesOfDisplayableSize)
{
    // Binary exponents from 2^-8 to 2^64 cover everything from "0.0" through
    // the fixed-point range into the first scientific decades.
    std::mt19937_64 random(7);
    std::uniform_int_distribution<int> exponent(-8, 64);
    FormatCrossCheck check;
    for (int i = 0; i < 40000; ++i) {
        const double mantissa = 1.0 + static_cast<double>(random() >> 12) * 0x1p-52;
        const double value = std::ldexp(mantissa, exponent(random));
        check.Check(i % 2 ? -value : value);
    }
}

TEST(FormatReading, AgreesWithExactArithmeticNextToEveryKindOfHalf)
{
    // The double nearest to each x.x5 and its neighbours; and true halves
    // (x.25, x.75), which only exist below 2^51.
    std::mt19937_64 random(99);
    FormatCrossCheck check;
    for (int digits = 1; digits <= 19; ++digits) {
        std::uint64_t limit = 1;
        for (int i = 0; i < digits; ++i) limit *= 10;
        std::uniform_int_distribution<std::uint64_t> pick(0, limit - 1);
        for (int i = 0; i < 400; ++i) {
            const std::uint64_t tenths = pick(random);
            const std::string text = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "5";
            double nearest = 0;
            std::from_chars(text.data(), text.data() + text.size(), nearest);
            const double quarter =
                static_cast<double>(tenths % (std::uint64_t{1} << 50)) + (i % 2 ? 0.75 : 0.25);
            for (const double centre : {nearest, quarter}) {
                double value = centre;
                for (int step = 0; step < 3; ++step) value = std::nextafter(value, 0.0);
                for (int step = 0; step < 7; ++step, value = std::nextafter(value, Inf)) {
                    check.Check(value);
                    check.Check(-value);
                }
            }
        }
    }
}

TEST(FormatReading, AgreesWithExactArithmeticJustOffEveryHalf)
{
    // Readings far from a half take a shorter road than those next to one;
    // these lie where one road hands over to the other, a relative 1e-13 or
    // so from x.x5, on either side, at every size of the fixed-point range.
    std::mt19937_64 random(1313);
    FormatCrossCheck check;
    for (int digits = 1; digits <= 16; ++digits) {
        std::uint64_t limit = 1;
        for (int i = 0; i < digits; ++i) limit *= 10;
        std::uniform_int_distribution<std::uint64_t> pick(0, limit - 1);
        for (int i = 0; i < 300; ++i) {
            const double half = (static_cast<double>(pick(random)) + 0.5) / 10;
            for (const double offset : {0.3e-13, 0.9e-13, 1e-13, 1.1e-13, 3e-13, 1e-12}) {
                check.Check(half * (1 + offset));
                check.Check(half * (1 - offset));
                check.Check(-half * (1 + offset), ",");
            }
        }
    }
}

TEST(FormatReading, AgreesWithExactArithmeticAroundPowersOfTen)
{
    FormatCrossCheck check;
    for (int power = -20; power <= 308; ++power) {
        const std::string text = "1e" + std::to_string(power);
        double value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        for (int step = 0; step < 4; ++step) value = std::nextafter(value, 0.0);
        for (int step = 0; step < 9; ++step, value = std::nextafter(value, Inf)) {
            check.Check(value);
            check.Check(-value, ",");
        }
    }
}

TEST(ExactDecimal, ExpandsDoublesExactly)
{
    const auto expansion = [](double Value) {
        const auto decimal = ExactDecimal::ExactDecimalOf(Value);
        return (decimal.Negative ? "-" : "") + decimal.Digits + "e" + std::to_string(decimal.Exponent);
    };
    EXPECT_EQ(expansion(0.1), "1000000000000000055511151231257827021181583404541015625e-55");
    EXPECT_EQ(expansion(-1.5), "-15e-1");
    EXPECT_EQ(expansion(1e23), "99999999999999991611392e0");
    EXPECT_EQ(expansion(0.0), "e0");
    const auto smallest = ExactDecimal::ExactDecimalOf(5e-324);
    EXPECT_EQ(smallest.Exponent, -1074);
    EXPECT_EQ(smallest.Digits.size(), 751u);
    EXPECT_EQ(smallest.Digits.substr(0, 20), "49406564584124654417");
}

} // namespace
