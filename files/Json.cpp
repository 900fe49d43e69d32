/*
 * Writes strings and numbers in JSON form and checks text for UTF-8. Utf8Length judges one
 * sequence at a time; JsonString and IsUtf8 walk their text by the lengths it returns.
 */
#include "files/Json.h"

#include "numbers/ShortestText.h"

#include <cmath>
#include <cstdint>

// Text must not be empty, as its first byte is read unchecked. E2 82 AC starts with point 2, grows
// to 0x82 and then 0x20AC, and returns 3.
std::size_t Utf8Length(std::string_view Text)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(Text[i]); };
    const unsigned char first = byte(0);
    std::size_t length;
    std::uint32_t point;
    if (first < 0x80) return 1;
    // C0 and C1 could only begin overlong forms, and 80 to BF only continue a sequence, so none of
    // them may lead.
    if (first >= 0xC2 && first <= 0xDF) length = 2, point = first & 0x1F;
    else if (first >= 0xE0 && first <= 0xEF) length = 3, point = first & 0x0F;
    else if (first >= 0xF0 && first <= 0xF4) length = 4, point = first & 0x07;
    else return 0;
    if (Text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        point = point << 6 | (byte(i) & 0x3F);
    }
    // Overlong forms, surrogates and points past U+10FFFF are not UTF-8.
    if ((length == 3 && point < 0x800) || (length == 4 && point < 0x10000) || (point >= 0xD800 && point <= 0xDFFF) ||
        point > 0x10FFFF)
        return 0;
    return length;
}

// Valid UTF-8 as it is, control characters escaped, and any other byte
// escaped on its own (\u00XX), so that any text gives valid JSON.
std::string JsonString(std::string_view Text)
{
    static constexpr char Hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < Text.size();) {
        const char c = Text[i];
        const auto byte = static_cast<unsigned char>(c);
        const std::size_t length = Utf8Length(Text.substr(i));
        // Lengths 1 (ASCII) and 0 (not UTF-8) both go on to the switch, which handles a single
        // byte.
        if (length > 1) {
            out.append(Text.substr(i, length));
            i += length;
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (byte < 0x20 || byte >= 0x7F) {
                out += "\\u00";
                out += Hex[byte >> 4];
                out += Hex[byte & 0xF];
            } else {
                out += c;
            }
        }
        ++i;
    }
    return out + '"';
}

std::string JsonNumber(double Value)
{
    // JSON has no form for NaN or the infinities.
    if (!std::isfinite(Value)) return "null";
    return ShortestText(Value);
}

bool IsUtf8(std::string_view Text)
{
    for (std::size_t i = 0; i < Text.size();) {
        const std::size_t length = Utf8Length(Text.substr(i));
        if (length == 0) return false;
        i += length;
    }
    return true;
}
