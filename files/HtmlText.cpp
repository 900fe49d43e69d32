/*
 * Copies text byte by byte into HTML, turning markup characters into entities and leaving valid
 * multi-byte UTF-8 sequences, as Utf8Length finds them, untouched.
 */
#include "files/HtmlText.h"

#include "files/Json.h"

std::string Html(const std::string &Text)
{
    std::string out;
    out.reserve(Text.size());
    for (std::size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        // The page declares UTF-8: bytes that are not (a file name in
        // another encoding) show as the replacement mark, each.
        if (static_cast<unsigned char>(c) >= 0x80) {
            const std::size_t length = Utf8Length(std::string_view(Text).substr(i));
            if (length == 0) {
                out += "&#xFFFD;";
            } else {
                out.append(Text, i, length);
                // The loop's own ++i adds the last step, so a three-byte character moves i by 3 in
                // all.
                i += length - 1;
            }
            continue;
        }
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default:
            // Newline and tab are ordinary white space in HTML and pass through.
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') || c == 0x7F)
                out += "&#xFFFD;";
            else
                out += c;
        }
    }
    return out;
}
