#include "Sidecar.h"

#include "RecordFormat.h"
#include "RecordSink.h"
#include "Sha256.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <system_error>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#endif

#ifndef ZAV_VERSION
#  define ZAV_VERSION "unknown"
#endif

namespace {

// The length of the valid UTF-8 sequence at the start of Text, or 0.
std::size_t Utf8Length(std::string_view Text)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(Text[i]); };
    const unsigned char first = byte(0);
    std::size_t length;
    std::uint32_t point;
    if (first < 0x80) return 1;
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

} // namespace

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
    if (!std::isfinite(Value)) return "null";
    char buffer[32];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, Value).ptr);
}

namespace {

template <class T>
std::string OrNull(const std::optional<T> &Value, std::string (*Text)(const T &))
{
    return Value ? Text(*Value) : "null";
}

} // namespace

bool IsUtf8(std::string_view Text)
{
    for (std::size_t i = 0; i < Text.size();) {
        const std::size_t length = Utf8Length(Text.substr(i));
        if (length == 0) return false;
        i += length;
    }
    return true;
}

void SummarizeConfig(TRecordingInfo &Info)
{
    if (!Info.ConfigText) return;
    Info.ConfigSize = Info.ConfigText->size();
    Info.ConfigSha256 = Sha256Hex(*Info.ConfigText);
    if (Info.ConfigText->size() > ConfigTextLimit || !IsUtf8(*Info.ConfigText)) Info.ConfigText.reset();
}

std::string IsoUtc(std::chrono::system_clock::time_point Time)
{
    using namespace std::chrono;
    const auto ms = floor<milliseconds>(Time);
    const std::time_t seconds = system_clock::to_time_t(floor<std::chrono::seconds>(ms));
    std::tm parts{};
#if defined(_WIN32)
    gmtime_s(&parts, &seconds);
#else
    gmtime_r(&seconds, &parts);
#endif
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>((ms.time_since_epoch().count() % 1000 + 1000) % 1000));
    return text;
}

TLibraryFile LibraryFileOf(const void *Symbol)
{
    TLibraryFile library;
#if defined(_WIN32)
    HMODULE module = nullptr;
    wchar_t name[32768];
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCWSTR>(Symbol), &module);
    // Through an import library the function's address may be the
    // program's own jump to it; the library is then the Zav.dll it imports.
    if (module == nullptr || module == GetModuleHandleW(nullptr)) module = GetModuleHandleW(L"Zav.dll");
    if (module) {
        const DWORD length = GetModuleFileNameW(module, name, static_cast<DWORD>(std::size(name)));
        if (length > 0 && length < std::size(name)) library.Path = Utf8(std::filesystem::path(name));
    }
#else
    Dl_info info{};
    if (dladdr(Symbol, &info) && info.dli_fname) {
        std::error_code error;
        const auto canonical = std::filesystem::canonical(info.dli_fname, error);
        library.Path = error ? std::string(info.dli_fname) : canonical.string();
    }
#endif
    if (!library.Path.empty()) {
        std::error_code error;
        const auto size = std::filesystem::file_size(library.Path, error);
        if (!error) library.Size = size;
        const auto modified = std::filesystem::last_write_time(library.Path, error);
        if (!error)
            library.Modified = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
                std::chrono::file_clock::to_sys(modified));
    }
    return library;
}

std::string SidecarJson(const TSidecar &Sidecar)
{
    const TRecordingInfo &info = Sidecar.Info;
    const auto text = [](const std::string &s) { return JsonString(s); };
    const auto time = [](const std::chrono::system_clock::time_point &t) { return JsonString(IsoUtc(t)); };
    std::string columns;
    for (const std::string &name : RecordColumnNames()) columns += (columns.empty() ? "" : ", ") + JsonString(name);

    std::string json = "{\n";
    json += "  \"program_version\": " + JsonString(ZAV_VERSION) + ",\n";
    json += "  \"started_utc\": " + time(Sidecar.Started) + ",\n";
    json += "  \"stopped_utc\": " + (Sidecar.Stopped ? time(*Sidecar.Stopped) : "null") + ",\n";
    json += "  \"library\": {\"path\": " + (info.Library.Path.empty() ? "null" : JsonString(info.Library.Path)) +
            ", \"size\": " + (info.Library.Size ? std::to_string(*info.Library.Size) : "null") +
            ", \"modified_utc\": " + (info.Library.Modified ? time(*info.Library.Modified) : "null") + "},\n";
    json += "  \"rate_asked\": " + JsonNumber(info.RateAsked) + ",\n";
    json += "  \"threshold_sent\": " + (info.ThresholdSent ? JsonNumber(*info.ThresholdSent) : "null") + ",\n";
    json += "  \"config_text\": " + (info.ConfigText ? text(*info.ConfigText) : "null") + ",\n";
    json += "  \"config_size\": " + (info.ConfigSize ? std::to_string(*info.ConfigSize) : "null") + ",\n";
    json += "  \"config_sha256\": " + (info.ConfigSize ? JsonString(info.ConfigSha256) : "null") + ",\n";
    json += "  \"channels\": " + std::to_string(TRecordedBlock::MaxValues) + ",\n";
    json += "  \"columns\": [" + columns + "],\n";
    json += "  \"blocks_written\": " + std::to_string(Sidecar.Counts.Written) + ",\n";
    json += "  \"blocks_dropped\": " + std::to_string(Sidecar.Counts.Dropped) + ",\n";
    json += "  \"blocks_short\": " + std::to_string(Sidecar.Counts.Short) + ",\n";
    json += "  \"ended_by\": " + (Sidecar.EndedBy ? text(*Sidecar.EndedBy) : "null") + "\n";
    return json + "}\n";
}

void WriteWholeFile(const std::filesystem::path &File, const std::string &Text)
{
    std::filesystem::path temporary = File;
    temporary += ".tmp";
    try {
        auto sink = OpenFileSink(temporary);
        sink->Append(Text.data(), Text.size());
        sink->Sync();
        sink->Close();
    } catch (const ERecordFileError &) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw;
    }
    std::error_code error;
    std::filesystem::rename(temporary, File, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw ERecordFileError("Cannot write " + Utf8(File.filename()) + ": " + SystemReason(error));
    }
}

std::string WithReserve(const std::string &Text)
{
    return Text + std::string(SidecarReserve, ' ');
}

void CompleteWholeFile(const std::filesystem::path &File, const std::string &Text)
{
    try {
        WriteWholeFile(File, Text);
        return;
    } catch (const ERecordFileError &) {
        // No room for a second copy (a full disk, a quota): in place.
    }
    std::error_code error;
    const auto size = std::filesystem::file_size(File, error);
    if (error || size < Text.size())
        throw ERecordFileError("Cannot complete " + Utf8(File.filename()) + ": no room left for it");
    try {
        auto sink = OpenFileSink(File, TSinkMode::Existing);
        // Spaces over the rest, in case the file cannot be shortened.
        const std::string padded = Text + std::string(static_cast<std::size_t>(size) - Text.size(), ' ');
        sink->WriteAt(0, padded.data(), padded.size());
        sink->Truncate(Text.size());
        sink->Sync();
        sink->Close();
    } catch (const ERecordFileError &failure) {
        throw ERecordFileError("Cannot complete " + Utf8(File.filename()) + " (" + failure.what() + ")");
    }
}
