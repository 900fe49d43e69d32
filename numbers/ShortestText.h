// Numbers as data files and messages write them: the shortest text that
// reads back to the same double, with '.' whatever the locale ("0.05",
// "1e+300", "inf"), and counts in plain digits. What the grid shows has its
// own forms (numbers/FormatReading.h).
#pragma once

#include <charconv>
#include <cmath>
#include <string>

inline void AppendShortest(std::string &Out, double Value)
{
    char buffer[32];
    Out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, Value).ptr);
}

inline std::string ShortestText(double Value)
{
    std::string text;
    AppendShortest(text, Value);
    return text;
}

// A whole number in plain digits ("100000", where the shortest form is
// "1e+05"); anything else as ShortestText.
inline std::string WholeText(double Value)
{
    if (!(std::fabs(Value) < 1e21) || std::trunc(Value) != Value) return ShortestText(Value);
    char buffer[32];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::fixed).ptr);
}
