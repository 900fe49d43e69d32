/*
 * Asks the system for the user's decimal separator and cuts the answer to one whole UTF-8
 * character; a step that fails gives "." instead. Outside Windows the environment names the
 * locale, and the answer is kept until that name changes.
 */
#include "numbers/DecimalSeparator.h"

#include <cstdlib>
#include <mutex>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <langinfo.h>
#  include <locale.h>
#endif

namespace {

// Length of the UTF-8 sequence that starts with Lead, 0 when Lead cannot
// start one.
std::size_t Utf8Length(unsigned char Lead)
{
    if (Lead < 0x80) return 1;
    if ((Lead & 0xE0) == 0xC0) return 2;
    if ((Lead & 0xF0) == 0xE0) return 3;
    if ((Lead & 0xF8) == 0xF0) return 4;
    return 0;
}

std::string FirstCharacter(const std::string &Text)
{
    if (Text.empty()) return ".";
    // The bytes D9 AB, for example, have a lead of the form 110xxxxx, so both are kept as one
    // character.
    const std::size_t length = Utf8Length(static_cast<unsigned char>(Text[0]));
    if (length == 0 || length > Text.size()) return ".";
    for (std::size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(Text[i]) & 0xC0) != 0x80) return ".";
    return Text.substr(0, length);
}

#if defined(_WIN32)
std::string ReadSeparator()
{
    wchar_t buffer[8] = {};
    // The count includes the closing null, so 1 means an empty separator and 0 a failure.
    if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, buffer, 8) <= 1) return ".";
    char utf8[16] = {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, buffer, -1, utf8, sizeof utf8, nullptr, nullptr);
    return n > 1 ? FirstCharacter(utf8) : ".";
}
#else
std::string EnvOrEmpty(const char *Name)
{
    const char *value = std::getenv(Name);
    return value ? value : "";
}

std::string ReadSeparator(const std::string &LocaleName)
{
    locale_t locale = newlocale(LC_NUMERIC_MASK, LocaleName.c_str(), static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) return ".";
    const char *radix = nl_langinfo_l(RADIXCHAR, locale);
    // Copied before freelocale, as radix may point into the locale's own data.
    std::string separator = FirstCharacter(radix ? radix : "");
    freelocale(locale);
    return separator;
}
#endif

} // namespace

std::string DecimalSeparator()
{
#if defined(_WIN32)
    return ReadSeparator();
#else
    std::string name = EnvOrEmpty("LC_ALL");
    if (name.empty()) name = EnvOrEmpty("LC_NUMERIC");
    if (name.empty()) name = EnvOrEmpty("LANG");
    if (name.empty() || name == "C" || name == "POSIX") return ".";

    static std::mutex cacheLock;
    static std::string cachedName;
    static std::string cachedSeparator;
    // Held until the returned copy is made, so no other thread changes the string meanwhile.
    std::lock_guard lock(cacheLock);
    // cachedName starts empty and name is not empty here, so the first call reads the locale.
    if (name != cachedName) {
        cachedSeparator = ReadSeparator(name);
        cachedName = name;
    }
    return cachedSeparator;
#endif
}
