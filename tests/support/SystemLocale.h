// Whether the system can give a locale, asked of the C library itself and
// never of the code under test: a test that needs a locale skips only when
// the system lacks it, so a broken reader of the locale fails instead of
// hiding as a skip. (scripts/setup.sh installs the ones the tests use.)
#pragma once

namespace SystemLocale {

inline constexpr const char *German = "de_DE.UTF-8";

// True when newlocale can create Name for every category.
bool Installed(const char *Name);

} // namespace SystemLocale
