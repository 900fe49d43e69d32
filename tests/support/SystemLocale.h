// Whether the system can give a locale, asked of the C library itself and
// never of the code under test: a test that needs a locale skips only when
// the system lacks it, so a broken reader of the locale fails instead of
// hiding as a skip. (scripts/setup.sh installs the ones the tests use.)
#pragma once

namespace SystemLocale {

inline constexpr const char *German = "de_DE.UTF-8";

// Whether this run requires every locale the tests use: the environment
// variable ZAV_REQUIRE_LOCALES is 1 (./test.sh and CI set it). Then a test
// that needs a missing locale fails rather than skips, so that a green run
// has checked them all.
bool Required();

// True when newlocale can create Name for every category. A missing locale
// the run requires throws std::runtime_error naming it, which GoogleTest
// reports as the failure of the test that asked.
bool Installed(const char *Name);

} // namespace SystemLocale
