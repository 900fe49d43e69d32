#include "numbers/FormatReading.h"

#include "numbers/DecimalSeparator.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// The grid shows values to 18 significant digits; the largest fixed-point
// result (just under 1E18, counted in tenths) still fits an unsigned 64-bit
// integer.
constexpr int SignificantDigits = 18;

// The 18 significant digits of Magnitude (> 0, finite), correctly rounded,
// and the power of ten of the first one: Magnitude ~ D0.D1...D17 x 10^Exponent.
// std::to_chars rounds the exact binary value (ties to even) and ignores the
// locale; it is also far quicker than anything built on streams.
void SignificantDigitsOf(double Magnitude, char (&Digits)[SignificantDigits], int &Exponent)
{
    char text[40];
    const auto result = std::to_chars(text, text + sizeof text, Magnitude,
                                      std::chars_format::scientific, SignificantDigits - 1);
    // text is "d.ddddddddddddddddde+XX" (or e-XXX): first digit, point, 17 digits.
    Digits[0] = text[0];
    std::memcpy(Digits + 1, text + 2, SignificantDigits - 1);
    const char *exponentText = text + 1 + SignificantDigits + 1; // after 'e'
    const bool negativeExponent = *exponentText == '-';
    ++exponentText; // to_chars always writes the exponent's sign
    int exponent = 0;
    std::from_chars(exponentText, result.ptr, exponent);
    Exponent = negativeExponent ? -exponent : exponent;
}

// The tenths of Magnitude (>= 0, finite) as the 18 digits give them, where
// that follows from the value times ten alone: the product's rounding and
// the taking to 18 digits each move it by under 1.2e-16 of itself, so a
// fraction further than 1e-13 of it from one half rounds the same way
// either way (and is no half, which the 18 digits would round away from
// zero). Below 1E15 the text is fixed-point and the product exact enough;
// most readings are nowhere near a half, and skip the digits altogether.
bool TenthsFromProduct(double Magnitude, std::uint64_t &Tenths) noexcept
{
    if (!(Magnitude < 1e15)) return false;
    const double product = Magnitude * 10;
    const double whole = std::floor(product);
    const double fraction = product - whole;  // exact: whole is within a factor of two of product, or 0
    if (std::fabs(fraction - 0.5) <= product * 1e-13) return false;
    Tenths = static_cast<std::uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
    return true;
}

} // namespace

std::string FormatReading(double Value, std::string_view Separator)
{
    // Callers never pass a missing value; should one arrive anyway it gets a
    // visible marker instead of a number that looks real.
    if (std::isnan(Value)) return "NAN";
    const bool negative = std::signbit(Value);
    if (std::isinf(Value)) return negative ? "-INF" : "INF";

    // The text is built as the part before the separator, the separator, and
    // the part after it, and joined into the returned string with its length
    // known, so the result is the only allocation (none for short results).
    char head[24]; // sign and up to 19 integer digits, or sign and first digit
    char tail[24]; // the decimal, or up to 17 digits, "E" and the power
    char *headEnd = head;
    char *tailEnd = tail;
    bool withSeparator = true;

    char digits[SignificantDigits];
    int exponent = 0;
    std::uint64_t quickTenths = 0;
    const bool quick = TenthsFromProduct(std::fabs(Value), quickTenths);
    if (!quick) SignificantDigitsOf(std::fabs(Value), digits, exponent);

    if (quick) {
        if (negative && quickTenths != 0) *headEnd++ = '-';
        headEnd = std::to_chars(headEnd, head + sizeof head, quickTenths / 10).ptr;
        *tailEnd++ = static_cast<char>('0' + quickTenths % 10);
    } else if (exponent >= SignificantDigits) {
        // Scientific: first digit, then the rest without trailing zeros.
        int last = SignificantDigits - 1;
        while (last > 0 && digits[last] == '0') --last;
        if (negative) *headEnd++ = '-';
        *headEnd++ = digits[0];
        withSeparator = last > 0;
        std::memcpy(tailEnd, digits + 1, static_cast<std::size_t>(last));
        tailEnd += last;
        *tailEnd++ = 'E';
        tailEnd = std::to_chars(tailEnd, tail + sizeof tail, exponent).ptr;
    } else {
        // Fixed point. Count the value in tenths: the digits down to the
        // tenths place, plus one when the first dropped digit is 5 or more
        // (halves away from zero; the digits are already the exact 18-digit
        // value, so the first dropped digit decides alone).
        std::uint64_t tenths = 0;
        const int kept = exponent + 2; // digits from the first down to tenths
        for (int i = 0; i < kept && i < SignificantDigits; ++i)
            tenths = tenths * 10 + static_cast<unsigned>(digits[i] - '0');
        for (int i = SignificantDigits; i < kept; ++i) tenths *= 10;
        if (kept >= 0 && kept < SignificantDigits && digits[kept] >= '5') ++tenths;

        if (negative && tenths != 0) *headEnd++ = '-';
        headEnd = std::to_chars(headEnd, head + sizeof head, tenths / 10).ptr;
        *tailEnd++ = static_cast<char>('0' + tenths % 10);
    }

    const std::size_t headLength = static_cast<std::size_t>(headEnd - head);
    const std::size_t tailLength = static_cast<std::size_t>(tailEnd - tail);
    const std::size_t separatorLength = withSeparator ? Separator.size() : 0;
    std::string text(headLength + separatorLength + tailLength, '\0');
    char *out = text.data();
    std::memcpy(out, head, headLength);
    if (separatorLength != 0) std::memcpy(out + headLength, Separator.data(), separatorLength);
    std::memcpy(out + headLength + separatorLength, tail, tailLength);
    return text;
}

std::string FormatReading(double Value)
{
    return FormatReading(Value, DecimalSeparator());
}
