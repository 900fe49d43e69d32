#include "SystemLocale.h"

#include <locale.h>

namespace SystemLocale {

bool Installed(const char *Name)
{
    const locale_t locale = newlocale(LC_ALL_MASK, Name, static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0))
        return false;
    freelocale(locale);
    return true;
}

} // namespace SystemLocale
