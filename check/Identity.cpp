/*
 * Builds the identity a check starts with, tests its texts and turns its serial into part of a
 * report's file name. NewIdentity fills in a random id and the computer's name. A fault comes back
 * as a line of text, nullopt meaning none. DefaultReportStem puts the serial through FileNameSafe,
 * and nothing here keeps state between calls.
 */
#include "check/Identity.h"

#include "files/Json.h"
#include "files/UtcTime.h"

#include <array>
#include <cstdint>
#include <random>
#include <utility>

#if defined(_WIN32)
#  include <windows.h>
#  include "files/RecordSink.h"
#else
#  include <unistd.h>
#endif

std::string NewCheckId()
{
    // std::random_device is the system's entropy (getrandom, or the
    // CryptoAPI under MinGW): ids made at once on two benches never meet.
    std::random_device device;
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const std::uint32_t word = device();
        for (std::size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    // Only the top two bits are forced, so 0xFF becomes 0xBF and the digit printed here is 8, 9, a
    // or b.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += hex[bytes[i] >> 4];
        text += hex[bytes[i] & 0x0F];
    }
    return text;
}

std::string ComputerName()
{
#if defined(_WIN32)
    wchar_t name[256];
    // Goes in as the buffer's capacity and comes back as the name's length without its terminator,
    // which is what the wstring below is built from.
    DWORD size = static_cast<DWORD>(std::size(name));
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size)) return {};
    return Utf8(std::filesystem::path(std::wstring(name, size)));
#else
    // The zeroed last byte is kept from gethostname, which may leave a cut name unterminated.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
#endif
}

TCheckIdentity NewIdentity()
{
    TCheckIdentity identity;
    identity.Id = NewCheckId();
    identity.Station = ComputerName();
    return identity;
}

std::optional<std::string> MissingSerial(const TCheckIdentity &Identity, bool Required)
{
    // A serial of spaces and tabs alone counts as missing, like an empty one.
    if (!Required || Identity.Serial.find_first_not_of(" \t") != std::string::npos) return std::nullopt;
    return "a serial number is required (--require-serial): scan or type the device's serial before the check";
}

std::optional<std::string> IdentityTextFault(std::string_view Field, std::string_view Text)
{
    if (Text.size() > IdentityTextLimit)
        return "the " + std::string(Field) + " is longer than " + std::to_string(IdentityTextLimit) + " bytes";
    if (!IsUtf8(Text)) return "the " + std::string(Field) + " is not UTF-8 text";
    // Where char is signed, bytes from 0x80 are negative, and without the cast an accented letter
    // would pass for a control character.
    for (const char c : Text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return "the " + std::string(Field) + " holds a control character (a line break, a tab...)";
    return std::nullopt;
}

std::optional<std::string> IdentityFault(const TCheckIdentity &Identity)
{
    const std::pair<const char *, const std::string *> fields[] = {
        {"serial", &Identity.Serial},   {"part", &Identity.Part}, {"operator", &Identity.Operator},
        {"station", &Identity.Station}, {"note", &Identity.Note}};
    for (const auto &[field, text] : fields)
        if (auto fault = IdentityTextFault(field, *text)) return fault;
    // The loop lets a serial run to 1000 bytes; one of 300 gets through it and is refused here.
    if (Identity.Serial.size() > SerialNameLimit)
        return "the serial is longer than " + std::to_string(SerialNameLimit) + " bytes, too long for a report's file name";
    return std::nullopt;
}

std::string FileNameSafe(std::string_view Text)
{
    std::string out;
    for (const char c : Text) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up are kept, so UTF-8 letters stay whole. One byte replaces one, so the
        // length never grows: "SN 1/2." ends as "SN_1_2_".
        const bool unsafe = u < 0x20 || u == 0x7F || c == ' ' || c == '/' || c == '\\' || c == ':' || c == '*' ||
                            c == '?' || c == '"' || c == '<' || c == '>' || c == '|';
        out += unsafe ? '_' : c;
    }
    // Windows drops a name's trailing dots; a name of dots alone is a folder.
    if (!out.empty() && out.back() == '.') out.back() = '_';
    return out;
}

std::string DefaultReportStem(std::string_view Serial, std::chrono::system_clock::time_point Now,
                              std::string_view CheckId)
{
    if (Serial.empty()) return "check";
    return "check-" + FileNameSafe(Serial) + "-" + CompactLocal(Now) + "-" + std::string(CheckId.substr(0, 8));
}
