#include <windows.h>

#include "app/message_box.hpp"
#include "common/wide_text.hpp"

namespace {

UINT icon_style(BoxKind kind) {
    switch (kind) {
        case BoxKind::error:
            return MB_ICONERROR;
        case BoxKind::warning:
            return MB_ICONWARNING;
        case BoxKind::information:
            break;
    }
    return MB_ICONINFORMATION;
}

}  // namespace

void show_message_box(const std::string& text, BoxKind kind, bool right_to_left) {
    // The texts are UTF-8 (translations, non-ASCII paths); the narrow call
    // would show them in the ANSI code page, garbled.
    const std::u16string text16 = utf8_to_wide(text);
    const UINT style = icon_style(kind) | (right_to_left ? MB_RIGHT | MB_RTLREADING : 0);
    MessageBoxW(nullptr, wide(text16), L"Brivanel", style);
}
