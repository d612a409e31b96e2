#include <windows.h>

#include "app/question_box.hpp"
#include "common/text.hpp"

bool ask_ok_cancel(const std::string& text) {
    std::u16string wide = utf8_to_wide(text);
    return MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(wide.c_str()), L"Brivanel",
                       MB_OKCANCEL | MB_ICONWARNING) == IDOK;
}
