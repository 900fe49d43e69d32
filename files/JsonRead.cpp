#include "files/JsonRead.h"

namespace {

// The characters a JSON number token is made of.
bool InNumber(char C)
{
    return (C >= '0' && C <= '9') || C == '-' || C == '+' || C == '.' || C == 'e' || C == 'E';
}

} // namespace

std::string ReplaceInfinities(std::string_view Text, std::string_view Positive, std::string_view Negative)
{
    std::string out;
    out.reserve(Text.size());
    std::size_t i = 0;
    while (i < Text.size()) {
        const char c = Text[i];
        if (c == '"') {
            // A string, copied whole: a backslash escapes the character
            // after it, so an escaped quote does not end it.
            std::size_t end = i + 1;
            while (end < Text.size() && Text[end] != '"') end += Text[end] == '\\' ? 2 : 1;
            end = end < Text.size() ? end + 1 : Text.size();
            out.append(Text.substr(i, end - i));
            i = end;
        } else if (InNumber(c)) {
            std::size_t end = i;
            while (end < Text.size() && InNumber(Text[end])) ++end;
            const std::string_view token = Text.substr(i, end - i);
            if (token == "1e999")
                out.append(Positive);
            else if (token == "-1e999")
                out.append(Negative);
            else
                out.append(token);
            i = end;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}
