#include "numbers/StrToFloat.h"

#include <charconv>
#include <cstdint>
#include <system_error>

namespace {

// Significant digits handed on to the conversion. Every point halfway
// between two neighbouring doubles has fewer than 770 significant digits, so
// the first 800 digits and one "sticky" digit standing for anything non-zero
// beyond them round exactly like the whole digit string.
constexpr std::size_t KeptDigits = 800;

// Exponent digits beyond this cannot change the outcome (the digit counts
// that add to the exponent are bounded by the length of the text, far below
// this), and the cap keeps the sums clear of overflow.
constexpr std::int64_t ExponentCap = 100'000'000'000'000'000;

// Beyond these powers of ten (value = 0.ddd x 10^Power) a value is certainly
// out of range or certainly rounds to zero; in between, the conversion
// decides.
constexpr std::int64_t OverflowPower = 310;
constexpr std::int64_t UnderflowPower = -330;

bool IsDigit(char C) { return C >= '0' && C <= '9'; }

std::optional<double> Signed(bool Negative, double Magnitude)
{
    return Negative ? -Magnitude : Magnitude;
}

} // namespace

std::optional<double> StrToFloat(std::string_view Text, std::string_view Separator)
{
    const std::size_t length = Text.size();
    std::size_t at = 0;
    while (at < length && Text[at] == ' ') ++at;

    bool negative = false;
    if (at < length && (Text[at] == '+' || Text[at] == '-')) negative = Text[at++] == '-';

    // The number is rebuilt as its significant digits (no leading zeros) and
    // a power of ten: value = digits x 10^scale.
    char digits[KeptDigits + 1 + 1 + 24]; // kept, sticky, 'e', exponent
    std::size_t digitCount = 0;
    bool droppedNonZero = false;
    std::int64_t scale = 0;
    bool anyDigit = false;

    // Integer part: a digit past the kept ones still counts ten times over.
    for (; at < length && IsDigit(Text[at]); ++at) {
        anyDigit = true;
        const char digit = Text[at];
        if (digitCount == 0 && digit == '0') continue;
        if (digitCount < KeptDigits) {
            digits[digitCount++] = digit;
        } else {
            droppedNonZero |= digit != '0';
            ++scale;
        }
    }

    bool anySeparator = false;
    if (!Separator.empty() && Text.substr(at).starts_with(Separator)) {
        anySeparator = true;
        at += Separator.size();
        // Fraction: each kept digit, and each leading zero, moves the point.
        for (; at < length && IsDigit(Text[at]); ++at) {
            anyDigit = true;
            const char digit = Text[at];
            if (digitCount == 0 && digit == '0') {
                --scale;
            } else if (digitCount < KeptDigits) {
                digits[digitCount++] = digit;
                --scale;
            } else {
                droppedNonZero |= digit != '0';
            }
        }
    }
    if (!anyDigit && !anySeparator) return std::nullopt;

    std::int64_t exponent = 0;
    if (at < length && (Text[at] == 'e' || Text[at] == 'E')) {
        ++at;
        bool negativeExponent = false;
        if (at < length && (Text[at] == '+' || Text[at] == '-')) negativeExponent = Text[at++] == '-';
        for (; at < length && IsDigit(Text[at]); ++at) {
            if (exponent < ExponentCap) exponent = exponent * 10 + (Text[at] - '0');
        }
        if (negativeExponent) exponent = -exponent;
    }

    while (at < length && Text[at] == ' ') ++at;
    if (at != length) return std::nullopt;

    if (digitCount == 0) return Signed(negative, 0.0);
    if (droppedNonZero) {
        digits[digitCount++] = '1';
        --scale;
    }

    const std::int64_t power = scale + exponent + static_cast<std::int64_t>(digitCount);
    if (power > OverflowPower) return std::nullopt;
    if (power < UnderflowPower) return Signed(negative, 0.0);

    // The canonical ASCII form goes to std::from_chars, which is exact and
    // knows no locale.
    char *end = digits + digitCount;
    *end++ = 'e';
    end = std::to_chars(end, digits + sizeof digits, scale + exponent).ptr;
    double magnitude = 0;
    const auto result = std::from_chars(digits, end, magnitude);
    if (result.ec == std::errc::result_out_of_range) {
        // Out of range either way: too large fails, too small is zero.
        if (power > 0) return std::nullopt;
        return Signed(negative, 0.0);
    }
    if (result.ec != std::errc() || result.ptr != end) return std::nullopt;
    return Signed(negative, magnitude);
}
