// Small helpers shared by the fuzz targets.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace FuzzSupport {

// Decimal separators worth trying: the usual two and a two-byte one, so that
// a separator longer than one byte is exercised too.
inline constexpr std::string_view Separators[] = {".", ",", "\xD9\xAB"};

// A heap copy of exactly Size bytes (none for Size 0), so that AddressSanitizer
// reports any read past the end; the fuzzer's own buffer may have slack.
inline std::unique_ptr<unsigned char[]> ExactCopy(const std::uint8_t *Data, std::size_t Size)
{
    if (Size == 0) return nullptr;
    auto copy = std::make_unique<unsigned char[]>(Size);
    std::memcpy(copy.get(), Data, Size);
    return copy;
}

inline std::string Printable(std::string_view Text)
{
    std::string out = "\"";
    for (const char c : Text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '\\' && c != '"') {
            out += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        }
    }
    return out + "\"";
}

inline std::string Describe(const std::optional<double> &Value)
{
    if (!Value) return "not a number";
    char text[64];
    std::snprintf(text, sizeof text, "%a (bits %016llX)", *Value,
                  static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(*Value)));
    return text;
}

// Reports a disagreement and stops the run: libFuzzer keeps the input as a
// crash artifact.
[[noreturn]] inline void Fail(const std::string &Message)
{
    std::fprintf(stderr, "\n*** %s\n", Message.c_str());
    std::abort();
}

} // namespace FuzzSupport
