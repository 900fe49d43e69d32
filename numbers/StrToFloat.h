// Conversion of the typed break-detect threshold to a number.
#pragma once

#include <optional>
#include <string_view>

// Accepts: any number of spaces; an optional "+" or "-"; decimal digits,
// optionally followed by Separator and further digits, with at least one
// digit or the separator present (a lone separator reads as 0); optionally
// "E" or "e", an optional sign and exponent digits (no digits: exponent 0);
// any number of spaces; nothing else. The result is the double nearest to the
// decimal value; a value too small for a double becomes the nearest double
// (possibly 0, keeping the sign), a value beyond the range of a double is a
// failure (nullopt), as is any text outside the grammar. Separator is one
// character, UTF-8 encoded; Text is UTF-8.
std::optional<double> StrToFloat(std::string_view Text, std::string_view Separator);
