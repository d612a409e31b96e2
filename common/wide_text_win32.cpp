/*
 * Each conversion calls the system twice, first without a buffer to learn the length, then to fill
 * a string of exactly that size. Lengths are passed explicitly, so the counts include no
 * terminating zero.
 */
#include <windows.h>

#include "common/wide_text.hpp"

std::u16string utf8_to_wide(const std::string& text) {
    // The system call treats a length of zero as an error, so empty text returns early.
    if (text.empty())
        return {};
    int size = static_cast<int>(text.size());
    int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    if (units <= 0)
        return {};
    std::u16string out(static_cast<size_t>(units), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, reinterpret_cast<wchar_t*>(out.data()),
                        units);
    return out;
}

std::string wide_to_utf8(const std::u16string& text) {
    if (text.empty())
        return {};
    auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    int size = static_cast<int>(text.size());
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, size, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return {};
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, size, out.data(), bytes, nullptr, nullptr);
    return out;
}
