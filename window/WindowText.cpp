#include "window/WindowText.h"

std::string TrendWindowCaption(int Channel)
{
    return "Channel " + std::to_string(Channel) + " - " + MainFormCaption;
}

std::string ErrorCaptionText(const std::vector<std::string> &Codes)
{
    std::string text;
    for (const auto &code : Codes)
        text += "Error " + code + "\r\n";
    return text;
}

std::string ErrorBoxText(const std::string &Message)
{
    if (Message.empty()) return Message;
    // The last byte of a UTF-8 character beyond ASCII is 0x80..0xBF, which
    // sorts after "." like the character itself.
    if (static_cast<unsigned char>(Message.back()) > static_cast<unsigned char>('.'))
        return Message + ".";
    return Message;
}
