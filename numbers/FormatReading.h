// The text shown in the grid for a value that is not missing.
#pragma once

#include <string>
#include <string_view>

// Fixed-point text with exactly one decimal: the value is first taken to 18
// significant decimal digits, then rounded to one decimal with halves away
// from zero; a zero result carries no sign. "INF" and "-INF" for the
// infinities; from 1E18 in magnitude on, the scientific form (up to 18
// significant digits, trailing zeros dropped, "E" and the power of ten).
// Separator is the decimal separator (one character, UTF-8 encoded).
std::string FormatReading(double Value, std::string_view Separator);

// The same with the user's current decimal separator.
std::string FormatReading(double Value);
