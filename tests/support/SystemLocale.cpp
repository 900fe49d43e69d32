#include "SystemLocale.h"

#if !defined(_WIN32)
#  include <locale.h>
#endif

namespace SystemLocale {

bool Installed(const char *Name)
{
#if defined(_WIN32)
    // Windows takes the user's locale from the regional settings, not from
    // POSIX locale names.
    static_cast<void>(Name);
    return false;
#else
    const locale_t locale = newlocale(LC_ALL_MASK, Name, static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0))
        return false;
    freelocale(locale);
    return true;
#endif
}

} // namespace SystemLocale
