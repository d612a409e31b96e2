#include <windows.h>

#include "app/question_box.hpp"
#include "common/text.hpp"

bool ask_ok_cancel(const std::string& text, bool right_to_left) {
    std::u16string wide = utf8_to_wide(text);
    UINT style = MB_OKCANCEL | MB_ICONWARNING | (right_to_left ? MB_RIGHT | MB_RTLREADING : 0);
    return MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(wide.c_str()), L"Brivanel",
                       style) == IDOK;
}
