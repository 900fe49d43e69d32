// SHA-256 (FIPS 180-4), for naming a configuration too large to keep in a
// recording's .json. Neither the standard library nor a system call common
// to Linux and Windows offers it.
#pragma once

#include <string>
#include <string_view>

// The digest as 64 lowercase hex digits.
std::string Sha256Hex(std::string_view Bytes);
