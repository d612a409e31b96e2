#include <windows.h>

#include "app/question_box.hpp"
#include "common/wide_text.hpp"

QuestionAnswer ask_ok_cancel(const std::string& text, bool right_to_left) {
    const std::u16string text16 = utf8_to_wide(text);
    UINT style = MB_OKCANCEL | MB_ICONWARNING | (right_to_left ? MB_RIGHT | MB_RTLREADING : 0);
    // 0: the box could not be made (no desktop to show it on).
    const int answer = MessageBoxW(nullptr, wide(text16), L"Brivanel", style);
    return answer == IDOK ? QuestionAnswer::ok
           : answer == 0  ? QuestionAnswer::not_shown
                          : QuestionAnswer::cancel;
}
