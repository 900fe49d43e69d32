// The window's texts are UTF-8 in the core and UTF-16 in the W functions of
// the system.
#pragma once

#include <string>
#include <string_view>

// Invalid UTF-8 turns into U+FFFD, as the system converts it.
std::wstring Widen(std::string_view Utf8);
std::string Narrow(std::wstring_view Wide);
