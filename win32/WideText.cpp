/*
 * Converts text with two system calls each way: the first measures, the second fills a string of
 * exactly that length.
 */
#include "win32/WideText.h"

#include <windows.h>

#include <climits>
#include <stdexcept>

std::wstring Widen(std::string_view Utf8)
{
    // The system functions treat a length of 0 as an error.
    if (Utf8.empty()) return {};
    if (Utf8.size() > INT_MAX) throw std::length_error("Text too long");
    const int length = static_cast<int>(Utf8.size());
    // As the length is passed, no terminating null is counted: the bytes C3 A9 give a count of 1.
    const int count = MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    if (count > 0) MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), length, wide.data(), count);
    return wide;
}

std::string Narrow(std::wstring_view Wide)
{
    if (Wide.empty()) return {};
    if (Wide.size() > INT_MAX) throw std::length_error("Text too long");
    const int length = static_cast<int>(Wide.size());
    const int count = WideCharToMultiByte(CP_UTF8, 0, Wide.data(), length, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(count), '\0');
    if (count > 0) WideCharToMultiByte(CP_UTF8, 0, Wide.data(), length, narrow.data(), count, nullptr, nullptr);
    return narrow;
}
