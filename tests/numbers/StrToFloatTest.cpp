/*
 * Checks StrToFloat in two ways: against a hand-written table, and against expected values worked
 * out independently for random texts. ParseCases supplies the table, which is also run through the
 * exact-arithmetic reference, because later tests take their expected values from that reference.
 * The random tests build digits and a power of ten, let Spell write them in some permitted form,
 * and pass text, separator and expected result to a ParseCheck, which counts mismatches and fails
 * the test when it is destroyed. Results are compared bit for bit, and an empty optional means the
 * text must be rejected.
 */
#include "numbers/StrToFloat.h"

#include "tests/numbers/ExactDecimal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using ExactDecimal::ReferenceDecimalToDouble;
using ExactDecimal::ReferenceStrToFloat;
using ExactDecimal::TBigUInt;

const std::string Arabic = "\xD9\xAB"; // U+066B ARABIC DECIMAL SEPARATOR

// Quotes a text for failure messages. Quotes, backslashes and bytes outside printable ASCII become
// \xNN, so stray UTF-8 bytes and NULs stay visible.
std::string Printable(std::string_view Text)
{
    std::ostringstream out;
    out << '"';
    for (const char c : Text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '\\' && c != '"') {
            // Both conditions are needed, so a text of up to 120 bytes is shown whole. For 5001
            // digits the opening quote and 100 digits make 101 characters of output, and the rest
            // shrinks to "...(5001 bytes)".
            if (Text.size() > 120 && out.tellp() > 100) {
                out << "...(" << Text.size() << " bytes)";
                break;
            }
            out << c;
        } else {
            static const char hex[] = "0123456789ABCDEF";
            out << "\\x" << hex[byte >> 4] << hex[byte & 15];
        }
    }
    out << '"';
    return out.str();
}

// Hexadecimal floating point shows the exact value, so two doubles that differ in the last bit
// also print differently, which a default decimal print would hide.
std::string Describe(const std::optional<double> &Value)
{
    if (!Value) return "not a number";
    std::ostringstream out;
    out << std::hexfloat << *Value;
    return out.str();
}

// Same outcome, and for numbers the same bits (so -0 and +0 differ).
bool SameResult(const std::optional<double> &A, const std::optional<double> &B)
{
    if (A.has_value() != B.has_value()) return false;
    // Past the first check both are empty or both hold a value, so an empty A means that both
    // rejected the text.
    return !A || std::bit_cast<std::uint64_t>(*A) == std::bit_cast<std::uint64_t>(*B);
}

// Exact decimal digits of Mantissa x 2^Shift, for values far beyond 64 bits.
std::string DecimalOfPower(std::uint64_t Mantissa, unsigned Shift)
{
    TBigUInt value(Mantissa);
    value.ShiftLeft(Shift);
    return value.ToDecimal();
}

// Exact decimal digits of 5^Exponent. Since 2^-n = 5^n x 10^-n, these are also the significant
// digits of 2^-n.
std::string PowerOfFive(unsigned Exponent)
{
    TBigUInt value(1);
    value.MulPow5(Exponent);
    return value.ToDecimal();
}

// Subtracts one unit in the last place (the digits must not be all zeros).
void DecrementDigits(std::string &Digits)
{
    // Borrows from the right: zeros turn into nines until a non-zero digit can give one up. "1000"
    // becomes "0999", so the length stays the same and a leading zero may appear, which the
    // grammar allows.
    for (std::size_t i = Digits.size(); i-- > 0;) {
        if (Digits[i] != '0') {
            --Digits[i];
            return;
        }
        Digits[i] = '9';
    }
}

// One row of the table: the text is read with this separator, and an empty Expected means it must
// be refused.
struct TParseCase {
    std::string Separator;
    std::string Text;
    std::optional<double> Expected;
};

constexpr double DblMax = std::numeric_limits<double>::max();
constexpr double MinSubnormal = std::numeric_limits<double>::denorm_min();

std::vector<TParseCase> ParseCases()
{
    const std::optional<double> fail;
    std::vector<TParseCase> cases = {
        // The grammar, piece by piece.
        {".", ".018", 0.018},
        {".", "0.018", 0.018},
        {".", "  .018  ", 0.018},
        {".", "+.018", 0.018},
        {".", "-.018", -0.018},
        {".", "12.", 12.0},
        {".", "00012.500", 12.5},
        {".", ".", 0.0},
        {".", "+.", 0.0},
        {".", "-.", -0.0},
        {".", " . ", 0.0},
        {".", ".e5", 0.0},
        {".", "-0", -0.0},
        {".", "1e5", 1e5},
        {".", "1E+05", 1e5},
        {".", "1.5e-3", 1.5e-3},
        {".", "-2.5E18", -2.5e18},
        {".", "1e", 1.0},
        {".", "1e+", 1.0},
        {".", "1E-", 1.0},
        {".", "1e ", 1.0},
        {".", "", fail},
        {".", "   ", fail},
        {".", "+", fail},
        {".", "-", fail},
        {".", "e5", fail},
        {".", "+e5", fail},
        {".", "++1", fail},
        {".", "+-1", fail},
        {".", "- 1", fail},
        {".", "1 e5", fail},
        {".", "1e 5", fail},
        {".", "1e+-5", fail},
        {".", "1e5e5", fail},
        {".", "1e5.", fail},
        {".", "1..5", fail},
        {".", "1.5.", fail},
        {".", "1,5", fail},
        {".", "1 000", fail},
        {".", "1'000", fail},
        {".", "\t1", fail},
        {".", "1\t", fail},
        {".", "1\n", fail},
        {".", "\xC2\xA0" "1", fail}, // no-break space
        {".", "inf", fail},
        {".", "-INF", fail},
        {".", "nan", fail},
        {".", "0x10", fail},
        {".", "1f", fail},
        {".", "\xD9\xA1", fail}, // ARABIC-INDIC DIGIT ONE
        {".", "1\0"s, fail},
        {".", "\0" "1"s, fail},
        {".", "1\xFF", fail},
        {".", "\xC3", fail},

        // The separator is the one given, and only that one.
        {",", ".018", fail},
        {",", ",018", 0.018},
        {",", "1,5", 1.5},
        {",", "1.5", fail},
        {",", ",", 0.0},
        {",", "-1,5e2", -150.0},
        {Arabic, "1" + Arabic + "5", 1.5},
        {Arabic, Arabic, 0.0},
        {Arabic, "-" + Arabic + "25E1", -2.5},
        {Arabic, "1.5", fail},
        {Arabic, "1\xD9", fail},     // the separator cut short
        {Arabic, "1\xD9" "5", fail}, // ... and followed by a digit
        {Arabic, "1\xAB" "5", fail},

        // Correct rounding.
        {".", "0.1", 0.1},
        {".", "0.3", 0.3},
        {".", "9007199254740993", 9007199254740992.0}, // 2^53 + 1: the tie goes to even
        {".", "9007199254740995", 9007199254740996.0},
        {".", "9007199254740993.000000000000000000000000001", 9007199254740994.0},
        {".", "2.2250738585072011e-308", 2.2250738585072009e-308}, // largest subnormal
        {".", "2.2250738585072012e-308", DBL_MIN},

        // The top of the range.
        {".", "1.7976931348623157e308", DblMax},
        {".", "1.7976931348623158e308", DblMax},
        {".", "-1.7976931348623158e308", -DblMax},
        {".", "1.7976931348623159e308", fail},
        {".", "1.8e308", fail},
        {".", "1e309", fail},
        {".", "-1e309", fail},
        {".", "1e400", fail},
        {".", "0.00001e313", 1e308},
        {".", "1e99999999999999999999", fail},
        {".", "-1e+99999999999999999999999999999999999999", fail},

        // The bottom of the range: nearest double, sign kept.
        {".", "4.9406564584124654e-324", MinSubnormal},
        {".", "2.4703282292062328e-324", MinSubnormal},
        {".", "2.4703282292062327e-324", 0.0},
        {".", "-2.4703282292062327e-324", -0.0},
        {".", "1e-400", 0.0},
        {".", "-1e-400", -0.0},
        {".", "1e-99999999999999999999", 0.0},
        {".", "-1e-99999999999999999999", -0.0},
        {".", "0e99999999999999999999", 0.0},
        {".", "10000e-327", 1e-323},
    };

    // Long digit strings: the value counts, not the spelling.
    const std::string zeros(5000, '0');
    cases.push_back({".", "1" + zeros, fail});
    // The digits alone are 10^5000, far out of range, and the exponent brings them back to 1.
    // Judging the range before combining the two would reject this text.
    cases.push_back({".", "1" + zeros + "e-5000", 1.0});
    // The digit 1 stands at place 5001 after the separator, so the value is 10^-5001 x 10^5000 =
    // 0.1.
    cases.push_back({".", "0." + zeros + "1e5000", 0.1});
    cases.push_back({".", zeros + "." + zeros, 0.0});
    cases.push_back({".", "-" + zeros + "3" + "." + zeros + "e0000000000000000000000000001", -30.0});
    // An exponent too large for 64 bits must still outweigh 5000 zeros in the other direction; the
    // next row is its mirror image.
    cases.push_back({".", "1" + zeros + "e-99999999999999999999", 0.0});
    cases.push_back({".", "0." + zeros + "1e99999999999999999999", fail});

    // Exactly halfway between 0 and the smallest subnormal, 2^-1075: ties go
    // to the even 0; anything above, however far down its first non-zero
    // digit, goes up (here beyond the 850th digit).
    const std::string half = PowerOfFive(1075); // 2^-1075 = 5^1075 x 10^-1075
    cases.push_back({".", half + "e-1075", 0.0});
    cases.push_back({".", "-" + half + "e-1075", -0.0});
    // The added 100 zeros and the 1 are 101 more digits, so the exponent falls from -1075 to -1176
    // to keep the leading digits in place.
    cases.push_back({".", half + std::string(100, '0') + "1e-1176", MinSubnormal});
    std::string belowHalf = half;
    DecrementDigits(belowHalf);
    // One unit less followed by 300 nines is the midpoint minus 10^-1375, so it must round down to
    // 0. The exponent is 1075 + 300, for the digits appended.
    cases.push_back({".", belowHalf + std::string(300, '9') + "e-1375", 0.0});

    // Halfway between the largest double and 2^1024: the tie goes to the
    // even 2^1024, so out of range; a hair below is the largest double.
    const std::string top = DecimalOfPower((std::uint64_t{1} << 54) - 1, 970);
    cases.push_back({".", top, fail});
    std::string belowTop = top;
    DecrementDigits(belowTop);
    // The midpoint is an integer, so the nines go after a separator: the value is 10^-400 below
    // it.
    cases.push_back({".", belowTop + "." + std::string(400, '9'), DblMax});
    return cases;
}

TEST(StrToFloat, ReadsEachTextOfTheTable)
{
    for (const auto &c : ParseCases()) {
        const auto actual = StrToFloat(c.Text, c.Separator);
        EXPECT_TRUE(SameResult(actual, c.Expected))
            << Printable(c.Text) << " with " << Printable(c.Separator) << ": got " << Describe(actual)
            << ", expected " << Describe(c.Expected);
    }
}

// The random tests below trust the reference for their expected values, so it has to pass the same
// hand-written rows first.
TEST(StrToFloat, ReferenceAgreesWithTheTable)
{
    for (const auto &c : ParseCases()) {
        const auto actual = ReferenceStrToFloat(c.Text, c.Separator);
        EXPECT_TRUE(SameResult(actual, c.Expected))
            << Printable(c.Text) << " with " << Printable(c.Separator) << ": got " << Describe(actual)
            << ", expected " << Describe(c.Expected);
    }
}

// Writes Digits x 10^Exponent in one of the many spellings the grammar
// allows: spaces, a needless "+", leading zeros, the separator anywhere
// (or nowhere), an exponent with or without sign and leading zeros.
std::string Spell(bool Negative, std::string Digits, std::int64_t Exponent, const std::string &Separator,
                  std::mt19937_64 &Random)
{
    // True in about Percent of 100 calls. Each call uses up one random number, so adding or
    // removing one changes the texts that follow for the same seed.
    const auto chance = [&Random](int Percent) { return static_cast<int>(Random() % 100) < Percent; };
    std::string text(Random() % 3, ' ');
    if (Negative)
        text += '-';
    else if (chance(20))
        text += '+';
    // Has to come before the length is taken: the zeros count as digits when the separator is
    // placed, and leave the value unchanged.
    if (chance(20)) Digits.insert(0, Random() % 3 + 1, '0');

    const auto length = static_cast<std::int64_t>(Digits.size());
    // Where the separator goes, counted from the start of the digits: from -3 to length + 3, so it
    // can fall before, inside or after them.
    const std::int64_t point = static_cast<std::int64_t>(Random() % static_cast<std::uint64_t>(length + 7)) - 3;
    if (point <= 0) {
        if (chance(50)) text += '0';
        text += Separator + std::string(static_cast<std::size_t>(-point), '0') + Digits;
    } else if (point < length) {
        text += Digits.substr(0, static_cast<std::size_t>(point)) + Separator +
                Digits.substr(static_cast<std::size_t>(point));
    } else {
        text += Digits + std::string(static_cast<std::size_t>(point - length), '0');
        if (chance(30)) text += Separator + std::string(Random() % 3, '0');
    }

    // What the separator's place has not yet accounted for. "125" with point 1 is written "1.25",
    // which is 125 x 10^-2, so with Exponent 0 the rest is 0 - (1 - 3) = 2 and the text reads
    // "1.25e2".
    const std::int64_t rest = Exponent - (point - length);
    if (rest != 0 || chance(30)) {
        text += chance(50) ? 'e' : 'E';
        if (rest < 0)
            text += '-';
        else if (chance(30))
            text += '+';
        // The sign is already written, so the magnitude alone follows.
        text += std::string(Random() % 2, '0') + std::to_string(rest < 0 ? -rest : rest);
    }
    return text + std::string(Random() % 3, ' ');
}

// Checks one text, and reports the first few disagreements.
class ParseCheck {
public:
    void Check(const std::string &Text, const std::string &Separator, const std::optional<double> &Expected)
    {
        ++Checked;
        const auto actual = StrToFloat(Text, Separator);
        if (SameResult(actual, Expected)) return;
        ++Failures;
        // Failures goes on counting past ten, so the total reported at the end is still right.
        if (Failures <= 10)
            ADD_FAILURE() << Printable(Text) << " with " << Printable(Separator) << ": got " << Describe(actual)
                          << ", expected " << Describe(Expected);
    }
    // Runs when the test body ends, so the object must be a local of the test for the failure to
    // be credited to it.
    ~ParseCheck() { EXPECT_EQ(Failures, 0) << "of " << Checked << " texts"; }

private:
    int Checked = 0;
    int Failures = 0;
};

// Must stay below Arabic, which it copies: objects at namespace scope in one file are constructed
// in order of definition. The tests pick an entry with i % 3, so that number goes with the length
// here.
const std::string Separators[] = {".", ",", Arabic};

TEST(StrToFloat, ReadsBackTheShortestTextOfRandomDoubles)
{
    std::mt19937_64 random(1);
    ParseCheck check;
    for (int i = 0; i < 50000; ++i) {
        // Random bits spread the values evenly over the exponents, not over the number line. About
        // 1 pattern in 2048 is an infinity or a NaN and is skipped.
        const double value = std::bit_cast<double>(random());
        if (!std::isfinite(value)) continue;
        char buffer[64];
        // Without a precision, to_chars writes the fewest digits that still identify the double,
        // so reading them back must give exactly the same bits.
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
        const std::string shortest(buffer, end);

        // Take the shortest text apart into digits and a power of ten.
        std::string digits;
        std::int64_t exponent = 0;
        std::size_t at = shortest[0] == '-' ? 1 : 0;
        bool afterPoint = false;
        // For "-1.25e+20" this collects "125" and leaves exponent at -2; adding the power 20 below
        // makes 18, and 125 x 10^18 is the same value.
        for (; at < shortest.size() && shortest[at] != 'e'; ++at) {
            if (shortest[at] == '.') {
                afterPoint = true;
                continue;
            }
            digits += shortest[at];
            if (afterPoint) --exponent;
        }
        if (at < shortest.size()) {
            int power = 0;
            const char *from = shortest.data() + at + 1;
            // from_chars does not accept a leading plus sign.
            if (*from == '+') ++from;
            std::from_chars(from, shortest.data() + shortest.size(), power);
            exponent += power;
        }
        const std::string &separator = Separators[i % 3];
        check.Check(Spell(std::signbit(value), digits, exponent, separator, random), separator, value);
    }
}

TEST(StrToFloat, RoundsTextsAtAndBesideEveryMidpointExactly)
{
    // The exact decimal of the point halfway between a random double and the
    // next one up, then a hair above and a hair below it. The tie must go to
    // the even mantissa; the others to their own side, however long the text.
    std::mt19937_64 random(2);
    const std::uint64_t maxBits = std::bit_cast<std::uint64_t>(DblMax);
    ParseCheck check;
    for (int i = 0; i < 3000; ++i) {
        // Stays below maxBits, so bits + 1 is still finite. For non-negative doubles, adding 1 to
        // the bits gives the next one up, even across a change of exponent.
        const std::uint64_t bits = random() % maxBits;
        const auto below = ExactDecimal::BinaryOf(bits);
        // With the lower double as M x 2^E, the midpoint is (2M + 1) x 2^(E - 1).
        TBigUInt middle(2 * below.Mantissa + 1);
        std::int64_t exponent = 0;
        if (below.Exponent - 1 >= 0) {
            middle.ShiftLeft(static_cast<std::uint64_t>(below.Exponent - 1));
        } else {
            // A negative power of two becomes digits and a power of ten. With mantissa 3 and
            // exponent 0, the 7 becomes 35 with exponent -1, which is 3.5, halfway between 3 and
            // 4.
            middle.MulPow5(static_cast<std::uint64_t>(1 - below.Exponent));
            exponent = below.Exponent - 1;
        }
        const std::string digits = middle.ToDecimal();
        std::string lower = digits;
        DecrementDigits(lower);

        const bool negative = random() % 2;
        const auto expect = [negative](std::uint64_t Bits) {
            const double value = std::bit_cast<double>(Bits);
            return negative ? -value : value;
        };
        const std::string &separator = Separators[i % 3];
        // The lowest bit of the pattern is the lowest mantissa bit, so of two neighbours exactly
        // one is even.
        const std::uint64_t even = bits % 2 == 0 ? bits : bits + 1;
        check.Check(Spell(negative, digits, exponent, separator, random), separator, expect(even));
        // The hair sometimes lies beyond the 800th digit.
        const std::size_t hair = 1 + random() % 120;
        // Both texts below append hair digits. With digits "35" and hair 3 they are "35001" and
        // "34999", three powers of ten lower: 35.001 and 34.999.
        const auto hairExponent = exponent - static_cast<std::int64_t>(hair);
        check.Check(Spell(negative, digits + std::string(hair - 1, '0') + "1", hairExponent, separator, random),
                    separator, expect(bits + 1));
        check.Check(Spell(negative, lower + std::string(hair, '9'), hairExponent, separator, random), separator,
                    expect(bits));
    }
}

TEST(StrToFloat, AgreesWithExactArithmeticOnRandomDigitStrings)
{
    // Mostly short strings, some far longer than any double needs; powers of
    // ten from below the smallest subnormal to beyond the largest double.
    std::mt19937_64 random(3);
    std::uniform_int_distribution<std::int64_t> power(-345, 312);
    ParseCheck check;
    for (int i = 0; i < 2000; ++i) {
        const int kind = static_cast<int>(random() % 10);
        // Seven in ten strings have 1 to 25 digits, two in ten 26 to 125, and one in ten 700 to
        // 899.
        const std::size_t length = kind < 7 ? 1 + random() % 25 : kind < 9 ? 26 + random() % 100 : 700 + random() % 200;
        std::string digits;
        for (std::size_t d = 0; d < length; ++d) digits += static_cast<char>('0' + random() % 10);
        // Runs of nines and zeros make carries and near-ties.
        if (random() % 4 == 0) {
            const char filler = random() % 2 ? '9' : '0';
            std::fill(digits.begin() + static_cast<std::ptrdiff_t>(random() % length), digits.end(), filler);
        }
        // Subtracting the length makes power the bound on the size: the value is below 10^power
        // however many digits there are. Five digits "12345" with power 3 give 123.45.
        const std::int64_t exponent = power(random) - static_cast<std::int64_t>(length);
        const bool negative = random() % 2;
        const std::string &separator = Separators[i % 3];
        // The reference gets the plain digits and exponent, not the spelled text, so a mistake in
        // reading the spelling cannot hide in both results.
        check.Check(Spell(negative, digits, exponent, separator, random), separator,
                    ReferenceDecimalToDouble(negative, digits, exponent));
    }
}

TEST(StrToFloat, AgreesWithTheReferenceOnRandomTexts)
{
    // Short texts stitched from pieces that are, or nearly are, number text.
    const std::string pieces[] = {" ", "+", "-", "0", "1", "5", "9", ".", ",", "e", "E", "\t", "x", "\0"s,
                                  Arabic, "\xD9", "\xAB", "inf", "99999999999999999999", "00000000000000000000",
                                  "308", "324"};
    std::mt19937_64 random(4);
    ParseCheck check;
    for (int i = 0; i < 30000; ++i) {
        std::string text;
        // Joins 0 to 7 pieces, so the empty text occurs too, and the two halves of the Arabic
        // separator may meet or stay apart.
        for (std::uint64_t n = random() % 8; n > 0; --n) text += pieces[random() % std::size(pieces)];
        const std::string &separator = Separators[i % 3];
        check.Check(text, separator, ReferenceStrToFloat(text, separator));
    }
}

// Bytes of any value, NULs and broken UTF-8 included, in texts of 0 to 39 bytes. The outcome must
// also match the reference, so a wrongly accepted text fails as well.
TEST(StrToFloat, TakesArbitraryBytesWithoutHarm)
{
    std::mt19937_64 random(5);
    ParseCheck check;
    for (int i = 0; i < 20000; ++i) {
        std::string text(random() % 40, '\0');
        for (auto &c : text) c = static_cast<char>(random());
        const std::string &separator = Separators[i % 3];
        check.Check(text, separator, ReferenceStrToFloat(text, separator));
    }
}

} // namespace
