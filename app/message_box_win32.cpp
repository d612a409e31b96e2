#include <windows.h>

#include "app/message_box.hpp"
#include "common/text.hpp"

void show_message_box(const std::string& text, unsigned icon) {
    // The texts are UTF-8 (translations, non-ASCII paths); the narrow call
    // would show them in the ANSI code page, garbled.
    std::u16string wide = utf8_to_wide(text);
    MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(wide.c_str()), L"Brivanel", icon);
}
