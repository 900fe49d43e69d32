// Reading JSON that this program wrote. A figure beyond a double is written
// as the number 1e999 (or -1e999): valid JSON, read back as infinity by
// Python and JavaScript, but refused as an overflow by the JSON reader the
// program itself uses, so a reader puts something it can take in its place.
#pragma once

#include <string>
#include <string_view>

// Text with every number 1e999 and -1e999 outside JSON strings replaced by
// Positive and Negative. Only whole number tokens count: "1e9990" and a
// serial number or note that holds the text "1e999" are left as they are.
std::string ReplaceInfinities(std::string_view Text, std::string_view Positive, std::string_view Negative);
