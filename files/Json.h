// Writing JSON: every .json file of the program (a recording's, a report's)
// writes its strings and numbers through these, so that their forms are the
// same everywhere.
#pragma once

#include <string>
#include <string_view>

// A JSON string of any bytes: valid UTF-8 as it is, control characters
// escaped, and any other byte escaped on its own (\u00XX), so that any text
// gives valid JSON.
std::string JsonString(std::string_view Text);
// A number in its shortest round-trip form; null when it is not finite.
std::string JsonNumber(double Value);
bool IsUtf8(std::string_view Text);
// The length of the valid UTF-8 sequence at the start of Text (not empty),
// or 0.
std::size_t Utf8Length(std::string_view Text);
