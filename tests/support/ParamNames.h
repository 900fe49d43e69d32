// Readable names for parameterised cases, made from the words that describe
// them: "comma separator, default text" gives "CommaSeparatorDefaultText",
// and a sign in front of a word is spelt out ("-0" gives "Minus0").
#pragma once

#include <cctype>
#include <string>
#include <string_view>

inline std::string CaseName(std::string_view Words)
{
    std::string name;
    bool wordStart = true;
    for (std::size_t i = 0; i < Words.size(); ++i) {
        const auto byte = static_cast<unsigned char>(Words[i]);
        const bool signedWord = wordStart && (byte == '+' || byte == '-') && i + 1 < Words.size() &&
                                std::isalnum(static_cast<unsigned char>(Words[i + 1]));
        if (signedWord) {
            name += byte == '+' ? "Plus" : "Minus";
            continue;
        }
        if (!std::isalnum(byte)) {
            wordStart = true;
            continue;
        }
        name += wordStart ? static_cast<char>(std::toupper(byte)) : static_cast<char>(byte);
        wordStart = false;
    }
    return name.empty() ? std::string("Unnamed") : name;
}
