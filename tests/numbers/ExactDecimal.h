// Slow, exact reference arithmetic for the number text: the exact decimal
// expansion of a double, the grid's text built from it, and the correctly
// rounded double of a decimal number found by comparing big integers. Written
// for obviousness, not speed, so that tests and fuzz targets can hold the
// fast code against it.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ExactDecimal {

// Unsigned integer of any size, 32-bit limbs, least significant first, no
// leading zero limbs (zero has none).
class TBigUInt {
public:
    TBigUInt() = default;
    explicit TBigUInt(std::uint64_t Value)
    {
        while (Value != 0) {
            Limbs.push_back(static_cast<std::uint32_t>(Value));
            Value >>= 32;
        }
    }

    static TBigUInt FromDecimal(std::string_view Digits)
    {
        TBigUInt result;
        for (const char digit : Digits) {
            result.MulSmall(10);
            result.AddSmall(static_cast<std::uint32_t>(digit - '0'));
        }
        return result;
    }

    bool IsZero() const { return Limbs.empty(); }

    void MulSmall(std::uint32_t Factor)
    {
        std::uint64_t carry = 0;
        for (auto &limb : Limbs) {
            const std::uint64_t product = std::uint64_t{limb} * Factor + carry;
            limb = static_cast<std::uint32_t>(product);
            carry = product >> 32;
        }
        if (carry != 0) Limbs.push_back(static_cast<std::uint32_t>(carry));
        Trim();
    }

    void AddSmall(std::uint32_t Addend)
    {
        std::uint64_t carry = Addend;
        for (std::size_t i = 0; carry != 0; ++i) {
            if (i == Limbs.size()) Limbs.push_back(0);
            const std::uint64_t sum = std::uint64_t{Limbs[i]} + carry;
            Limbs[i] = static_cast<std::uint32_t>(sum);
            carry = sum >> 32;
        }
    }

    // Divides in place and returns the remainder.
    std::uint32_t DivSmall(std::uint32_t Divisor)
    {
        std::uint64_t remainder = 0;
        for (std::size_t i = Limbs.size(); i-- > 0;) {
            const std::uint64_t current = (remainder << 32) | Limbs[i];
            Limbs[i] = static_cast<std::uint32_t>(current / Divisor);
            remainder = current % Divisor;
        }
        Trim();
        return static_cast<std::uint32_t>(remainder);
    }

    void ShiftLeft(std::uint64_t Bits)
    {
        if (IsZero() || Bits == 0) return;
        const std::size_t whole = static_cast<std::size_t>(Bits / 32);
        const unsigned part = static_cast<unsigned>(Bits % 32);
        if (part != 0) {
            std::uint32_t carry = 0;
            for (auto &limb : Limbs) {
                const std::uint32_t next = limb >> (32 - part);
                limb = (limb << part) | carry;
                carry = next;
            }
            if (carry != 0) Limbs.push_back(carry);
        }
        Limbs.insert(Limbs.begin(), whole, 0u);
    }

    void MulPow5(std::uint64_t Exponent)
    {
        for (; Exponent >= 13; Exponent -= 13) MulSmall(1220703125u); // 5^13
        for (; Exponent > 0; --Exponent) MulSmall(5);
    }

    friend TBigUInt operator*(const TBigUInt &A, const TBigUInt &B)
    {
        TBigUInt result;
        if (A.IsZero() || B.IsZero()) return result;
        result.Limbs.assign(A.Limbs.size() + B.Limbs.size(), 0);
        for (std::size_t i = 0; i < A.Limbs.size(); ++i) {
            std::uint64_t carry = 0;
            for (std::size_t j = 0; j < B.Limbs.size(); ++j) {
                const std::uint64_t t = std::uint64_t{A.Limbs[i]} * B.Limbs[j] + result.Limbs[i + j] + carry;
                result.Limbs[i + j] = static_cast<std::uint32_t>(t);
                carry = t >> 32;
            }
            result.Limbs[i + B.Limbs.size()] = static_cast<std::uint32_t>(carry);
        }
        result.Trim();
        return result;
    }

    friend int Compare(const TBigUInt &A, const TBigUInt &B)
    {
        if (A.Limbs.size() != B.Limbs.size()) return A.Limbs.size() < B.Limbs.size() ? -1 : 1;
        for (std::size_t i = A.Limbs.size(); i-- > 0;)
            if (A.Limbs[i] != B.Limbs[i]) return A.Limbs[i] < B.Limbs[i] ? -1 : 1;
        return 0;
    }

    std::string ToDecimal() const
    {
        if (IsZero()) return "0";
        TBigUInt rest = *this;
        std::string reversed;
        while (!rest.IsZero()) {
            std::uint32_t chunk = rest.DivSmall(1000000000u);
            for (int i = 0; i < 9; ++i, chunk /= 10) reversed.push_back(static_cast<char>('0' + chunk % 10));
        }
        while (reversed.size() > 1 && reversed.back() == '0') reversed.pop_back();
        return std::string(reversed.rbegin(), reversed.rend());
    }

private:
    void Trim()
    {
        while (!Limbs.empty() && Limbs.back() == 0) Limbs.pop_back();
    }

    std::vector<std::uint32_t> Limbs;
};

// A finite double as Mantissa x 2^Exponent (Mantissa < 2^53).
struct TBinary {
    std::uint64_t Mantissa;
    std::int64_t Exponent;
};

inline TBinary BinaryOf(std::uint64_t PositiveBits)
{
    const std::uint64_t field = PositiveBits >> 52;
    const std::uint64_t fraction = PositiveBits & ((std::uint64_t{1} << 52) - 1);
    if (field == 0) return {fraction, -1074};
    return {fraction | (std::uint64_t{1} << 52), static_cast<std::int64_t>(field) - 1075};
}

// A decimal number: Digits x 10^Exponent; Digits has no leading zeros and is
// empty for zero.
struct TDecimal {
    bool Negative = false;
    std::string Digits;
    std::int64_t Exponent = 0;
};

inline void StripZeros(TDecimal &Number)
{
    const auto first = Number.Digits.find_first_not_of('0');
    if (first == std::string::npos) {
        Number.Digits.clear();
        Number.Exponent = 0;
        return;
    }
    Number.Digits.erase(0, first);
    const auto last = Number.Digits.find_last_not_of('0');
    Number.Exponent += static_cast<std::int64_t>(Number.Digits.size() - 1 - last);
    Number.Digits.erase(last + 1);
}

// The exact value of a finite double, without trailing zeros.
inline TDecimal ExactDecimalOf(double Value)
{
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(Value);
    const TBinary binary = BinaryOf(bits & ~(std::uint64_t{1} << 63));
    TDecimal result;
    result.Negative = (bits >> 63) != 0;
    TBigUInt integer(binary.Mantissa);
    if (binary.Exponent >= 0) {
        integer.ShiftLeft(static_cast<std::uint64_t>(binary.Exponent));
    } else {
        // m / 2^k = m x 5^k / 10^k
        integer.MulPow5(static_cast<std::uint64_t>(-binary.Exponent));
        result.Exponent = binary.Exponent;
    }
    result.Digits = integer.ToDecimal();
    StripZeros(result);
    return result;
}

// Adds one unit in the last place of a digit string; may grow it by one digit.
inline void IncrementDigits(std::string &Digits)
{
    for (std::size_t i = Digits.size(); i-- > 0;) {
        if (Digits[i] != '9') {
            ++Digits[i];
            return;
        }
        Digits[i] = '0';
    }
    Digits.insert(Digits.begin(), '1');
}

// The grid's text of a value, from its exact decimal expansion: rounded to 18
// significant digits (ties to even), then to one decimal with halves away
// from zero; scientific from 1E18 on.
inline std::string ReferenceFormatReading(double Value, std::string_view Separator)
{
    if (Value != Value) return "NAN";
    if (Value == std::numeric_limits<double>::infinity()) return "INF";
    if (Value == -std::numeric_limits<double>::infinity()) return "-INF";
    TDecimal number = ExactDecimalOf(Value);
    std::string &digits = number.Digits;
    if (digits.size() > 18) {
        const std::string rest = digits.substr(18);
        digits.resize(18);
        number.Exponent += static_cast<std::int64_t>(rest.size());
        // rest has no trailing zeros, so it is exactly a half only when it is "5".
        const bool up = rest[0] > '5' || (rest[0] == '5' && rest.size() > 1) ||
                        (rest == "5" && (digits.back() - '0') % 2 == 1);
        if (up) IncrementDigits(digits);
        StripZeros(number);
    }

    const std::int64_t power = static_cast<std::int64_t>(digits.size()) - 1 + number.Exponent;
    std::string text;
    if (!digits.empty() && power >= 18) {
        if (number.Negative) text += '-';
        text += digits[0];
        if (digits.size() > 1) text.append(Separator).append(digits, 1);
        return text + "E" + std::to_string(power);
    }

    // The value counted in tenths.
    std::string tenths;
    const std::int64_t shift = number.Exponent + 1;
    if (digits.empty()) {
        tenths = "0";
    } else if (shift >= 0) {
        tenths = digits + std::string(static_cast<std::size_t>(shift), '0');
    } else {
        const std::size_t cut = static_cast<std::size_t>(-shift);
        char roundingDigit = '0';
        if (cut < digits.size()) {
            tenths = digits.substr(0, digits.size() - cut);
            roundingDigit = digits[digits.size() - cut];
        } else {
            tenths = "0";
            if (cut == digits.size()) roundingDigit = digits[0];
        }
        if (roundingDigit >= '5') IncrementDigits(tenths);
    }
    while (tenths.size() < 2) tenths.insert(tenths.begin(), '0');
    if (number.Negative && tenths.find_first_not_of('0') != std::string::npos) text += '-';
    text.append(tenths, 0, tenths.size() - 1);
    text.append(Separator);
    text += tenths.back();
    return text;
}

// Sign of (Digits x 10^Exponent10) - (Mantissa x 2^Exponent2), where
// Scaled = Digits x 5^max(Exponent10, 0) and Fives = 5^max(-Exponent10, 0)
// are worked out once by the caller: both sides are brought to integers by
// the same powers of two and five.
inline int CompareScaled(const TBigUInt &Scaled, const TBigUInt &Fives, std::int64_t Exponent10,
                         std::uint64_t Mantissa, std::int64_t Exponent2)
{
    const std::int64_t common = std::min(Exponent10, Exponent2);
    TBigUInt left = Scaled;
    left.ShiftLeft(static_cast<std::uint64_t>(Exponent10 - common));
    TBigUInt right = TBigUInt(Mantissa) * Fives;
    right.ShiftLeft(static_cast<std::uint64_t>(Exponent2 - common));
    return Compare(left, right);
}

// The double nearest to (-1)^Negative x Digits x 10^Exponent10 (ties to an
// even mantissa), or nullopt when that rounds beyond the largest double.
// Digits are decimal digits only. Found by bisection over the bit patterns
// of the positive doubles with exact comparisons: slow and plain.
inline std::optional<double> ReferenceDecimalToDouble(bool Negative, std::string_view Digits,
                                                      std::int64_t Exponent10)
{
    TDecimal number{Negative, std::string(Digits), Exponent10};
    StripZeros(number);
    const auto withSign = [&](double Magnitude) { return Negative ? -Magnitude : Magnitude; };
    if (number.Digits.empty()) return withSign(0.0);
    // value < 10^power; outside these bounds the answer needs no arithmetic.
    const std::int64_t power = static_cast<std::int64_t>(number.Digits.size()) + number.Exponent;
    if (power > 310) return std::nullopt;
    if (power < -330) return withSign(0.0);

    TBigUInt scaled = TBigUInt::FromDecimal(number.Digits);
    TBigUInt fives(1);
    if (number.Exponent > 0)
        scaled.MulPow5(static_cast<std::uint64_t>(number.Exponent));
    else
        fives.MulPow5(static_cast<std::uint64_t>(-number.Exponent));
    const auto compareWith = [&](std::uint64_t Mantissa, std::int64_t Exponent2) {
        return CompareScaled(scaled, fives, number.Exponent, Mantissa, Exponent2);
    };

    // Halfway between the largest double and 2^1024, (2^54 - 1) x 2^970, and
    // everything from there up rounds to infinity (the tie goes to the even
    // 2^1024).
    if (compareWith((std::uint64_t{1} << 54) - 1, 970) >= 0) return std::nullopt;

    const std::uint64_t maxBits = std::bit_cast<std::uint64_t>(std::numeric_limits<double>::max());
    std::uint64_t low = 0, high = maxBits; // the largest double not above the value
    while (low < high) {
        const std::uint64_t middle = low + (high - low + 1) / 2;
        const TBinary candidate = BinaryOf(middle);
        if (compareWith(candidate.Mantissa, candidate.Exponent) >= 0)
            low = middle;
        else
            high = middle - 1;
    }
    if (low == maxBits) return withSign(std::numeric_limits<double>::max());
    const TBinary below = BinaryOf(low);
    const int side = compareWith(2 * below.Mantissa + 1, below.Exponent - 1);
    const std::uint64_t chosen = side < 0 ? low : side > 0 ? low + 1 : (low % 2 == 0 ? low : low + 1);
    return withSign(std::bit_cast<double>(chosen));
}

// The threshold text read by the plain rules: spaces, sign, digits, the
// separator and digits, an exponent, spaces. Exponent digit strings of more
// than 12 significant digits are taken as "huge", which is exact for any
// text shorter than 10^11 characters.
inline std::optional<double> ReferenceStrToFloat(std::string_view Text, std::string_view Separator)
{
    const auto isDigit = [](char C) { return C >= '0' && C <= '9'; };
    std::size_t begin = 0, end = Text.size();
    while (begin < end && Text[begin] == ' ') ++begin;
    while (end > begin && Text[end - 1] == ' ') --end;
    std::string_view rest = Text.substr(begin, end - begin);

    const auto takeSign = [&rest]() {
        if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
            const bool negative = rest[0] == '-';
            rest.remove_prefix(1);
            return negative;
        }
        return false;
    };
    const auto takeDigits = [&]() {
        std::size_t n = 0;
        while (n < rest.size() && isDigit(rest[n])) ++n;
        const std::string_view digits = rest.substr(0, n);
        rest.remove_prefix(n);
        return digits;
    };

    const bool negative = takeSign();
    const std::string_view integerDigits = takeDigits();
    std::string_view fractionDigits;
    bool separator = false;
    if (!Separator.empty() && rest.substr(0, Separator.size()) == Separator) {
        separator = true;
        rest.remove_prefix(Separator.size());
        fractionDigits = takeDigits();
    }
    if (integerDigits.empty() && fractionDigits.empty() && !separator) return std::nullopt;

    std::int64_t exponent = 0;
    bool hugeExponent = false, negativeExponent = false;
    if (!rest.empty() && (rest[0] == 'e' || rest[0] == 'E')) {
        rest.remove_prefix(1);
        negativeExponent = takeSign();
        std::string_view digits = takeDigits();
        while (!digits.empty() && digits[0] == '0') digits.remove_prefix(1);
        if (digits.size() > 12)
            hugeExponent = true;
        else
            for (const char c : digits) exponent = exponent * 10 + (c - '0');
        if (negativeExponent) exponent = -exponent;
    }
    if (!rest.empty()) return std::nullopt;

    const std::string digits = std::string(integerDigits) + std::string(fractionDigits);
    if (hugeExponent) {
        if (digits.find_first_not_of('0') == std::string::npos || negativeExponent)
            return negative ? -0.0 : 0.0;
        return std::nullopt;
    }
    return ReferenceDecimalToDouble(negative, digits,
                                    exponent - static_cast<std::int64_t>(fractionDigits.size()));
}

} // namespace ExactDecimal
