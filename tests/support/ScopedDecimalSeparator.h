// The user's decimal separator, changed for the object's lifetime where the
// system keeps it: the regional settings on Windows, the numeric locale
// named by LC_ALL elsewhere ("." is the C locale, "," German). Whether the
// system took it is asked of the system, never of the code under test; where
// the run requires the locales (SystemLocale::Required), one it cannot take
// throws instead.
#pragma once

#include "tests/support/SystemLocale.h"

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#if defined(_WIN32)
#  include <windows.h>
#endif

class TScopedDecimalSeparator {
public:
    explicit TScopedDecimalSeparator(char Separator)
    {
#if defined(_WIN32)
        wchar_t old[8] = {};
        if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, old, 8) > 0) savedSeparator_ = old;
        const wchar_t wanted[2] = {static_cast<wchar_t>(Separator), L'\0'};
        changed_ = SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, wanted) != 0;
        if (!changed_ && SystemLocale::Required())
            throw std::runtime_error("the regional settings refused a decimal separator the run requires "
                                     "(ZAV_REQUIRE_LOCALES=1)");
#else
        const char *name = Separator == ',' ? SystemLocale::German : "C";
        if (!SystemLocale::Installed(name)) return;
        if (const char *old = std::getenv("LC_ALL")) savedLocale_ = old;
        changed_ = setenv("LC_ALL", name, 1) == 0;
#endif
    }
    ~TScopedDecimalSeparator()
    {
        if (!changed_) return;
#if defined(_WIN32)
        if (savedSeparator_) SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, savedSeparator_->c_str());
#else
        if (savedLocale_)
            setenv("LC_ALL", savedLocale_->c_str(), 1);
        else
            unsetenv("LC_ALL");
#endif
    }
    TScopedDecimalSeparator(const TScopedDecimalSeparator &) = delete;
    TScopedDecimalSeparator &operator=(const TScopedDecimalSeparator &) = delete;

    // Whether the system took the separator.
    bool Changed() const { return changed_; }

private:
    bool changed_ = false;
#if defined(_WIN32)
    std::optional<std::wstring> savedSeparator_;
#else
    std::optional<std::string> savedLocale_;
#endif
};
