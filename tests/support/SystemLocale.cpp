#include "tests/support/SystemLocale.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#if !defined(_WIN32)
#  include <locale.h>
#endif

namespace SystemLocale {

bool Required()
{
    const char *value = std::getenv("ZAV_REQUIRE_LOCALES");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

bool Installed(const char *Name)
{
#if defined(_WIN32)
    // Windows takes the user's locale from the regional settings, not from
    // POSIX locale names; the tests change those instead.
    static_cast<void>(Name);
    return false;
#else
    const locale_t locale = newlocale(LC_ALL_MASK, Name, static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) {
        if (Required())
            throw std::runtime_error(std::string("the locale ") + Name +
                                     " is required (ZAV_REQUIRE_LOCALES=1) but not installed; "
                                     "scripts/setup.sh makes it");
        return false;
    }
    freelocale(locale);
    return true;
#endif
}

} // namespace SystemLocale
