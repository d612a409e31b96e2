#include <windows.h>

#include "app/message_box.hpp"
#include "common/wide_text.hpp"

void show_message_box(const std::string& text, unsigned icon) {
    // The texts are UTF-8 (translations, non-ASCII paths); the narrow call
    // would show them in the ANSI code page, garbled.
    const std::u16string text16 = utf8_to_wide(text);
    MessageBoxW(nullptr, wide(text16), L"Brivanel", icon);
}
