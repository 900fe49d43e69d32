/*
 * Tells a server's target from a file by its prefix, opens the matching kind of connection, and
 * makes a form of a target that can be shown in messages. The Sql functions at the end read a
 * TSqlValue as one plain type, giving nullopt where it holds nothing that fits.
 */
#include "results/SqlConnection.h"

#include <cmath>

namespace {

// A parameter's key as libpq reads it: percent-escapes decoded; nullopt
// where an escape is malformed.
std::optional<std::string> Decoded(const std::string &Text)
{
    std::string out;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] != '%') {
            out += Text[i];
            continue;
        }
        // Two digits must follow the percent sign: "ab%4" ends too early and is malformed.
        if (i + 2 >= Text.size()) return std::nullopt;
        const auto digit = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        const int high = digit(Text[i + 1]), low = digit(Text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // "%70" gives 7 * 16 + 0 = 112, the letter p, so "%70assword" is compared as "password".
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

} // namespace

bool IsServerTarget(const std::string &Target)
{
    return Target.starts_with("postgresql://") || Target.starts_with("postgres://");
}

std::string TargetWithoutPassword(const std::string &Target)
{
    if (!IsServerTarget(Target)) return Target;
    const TTargetReading reading = ReadTarget(Target);
    const std::string hidden = Target.substr(0, Target.find("://") + 3) + "(a target not shown)";
    if (reading == TTargetReading::Unreadable) return hidden;
    if (reading == TTargetReading::Plain) return Target;
    std::string out = Target;
    const std::size_t hosts = out.find("://") + 3;
    // Without a path or query the find gives npos, which min turns into the end of the text.
    const std::size_t authorityEnd = std::min(out.find_first_of("/?", hosts), out.size());
    // user:password@host: the last '@' of the authority ends the user's part.
    const std::size_t at = out.rfind('@', authorityEnd == 0 ? 0 : authorityEnd - 1);
    if (at != std::string::npos && at >= hosts) {
        const std::size_t colon = out.find(':', hosts);
        if (colon < at) out.erase(colon, at - colon);
    }
    // ?password=...&...
    const std::size_t query = out.find('?');
    if (query == std::string::npos) return out;
    std::string kept;
    std::size_t from = query + 1;
    while (from <= out.size()) {
        const std::size_t end = std::min(out.find('&', from), out.size());
        const std::string parameter = out.substr(from, end - from);
        const auto key = Decoded(parameter.substr(0, parameter.find('=')));
        // A parameter whose key cannot be decoded is dropped, since it cannot be told from a
        // password.
        if (key && *key != "password" && *key != "sslpassword" && !parameter.empty())
            kept += (kept.empty() ? "" : "&") + parameter;
        // After the last parameter this passes the end of the text, which ends the loop.
        from = end + 1;
    }
    out = out.substr(0, query) + (kept.empty() ? "" : "?" + kept);
    // The cut is shown only when libpq reads it and finds no secret in it.
    return ReadTarget(out) == TTargetReading::Plain ? out : hidden;
}

std::unique_ptr<TSqlConnection> OpenSqlConnection(const std::string &Target, const TSqlOptions &Options)
{
    if (IsServerTarget(Target)) return OpenPostgresConnection(Target, Options);
    return OpenSqliteConnection(Target, Options);
}

std::optional<long long> SqlInteger(const TSqlValue &Value)
{
    if (const auto *whole = std::get_if<std::int64_t>(&Value)) return *whole;
    // Infinities and NaN have no integer form and give nullopt; a fraction is cut, so 2.9 gives 2.
    if (const auto *real = std::get_if<double>(&Value)) return std::isfinite(*real) ? std::optional<long long>(static_cast<long long>(*real)) : std::nullopt;
    return std::nullopt;
}

// Unlike SqlInteger, this lets infinities through.
std::optional<double> SqlReal(const TSqlValue &Value)
{
    if (const auto *whole = std::get_if<std::int64_t>(&Value)) return static_cast<double>(*whole);
    if (const auto *real = std::get_if<double>(&Value)) return *real;
    return std::nullopt;
}

// Numbers are not turned into text; they give nullopt, as NULL does.
std::optional<std::string> SqlText(const TSqlValue &Value)
{
    if (const auto *text = std::get_if<std::string>(&Value)) return *text;
    return std::nullopt;
}
