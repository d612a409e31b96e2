#include <windows.h>

#include "app/question_box.hpp"
#include "common/wide_text.hpp"

QuestionAnswer ask_question(const Question& question) {
    // The box's buttons are OK and Cancel whatever the question: the text
    // says what each does, and Cancel, which sends nothing, is the default.
    const std::u16string text16 = utf8_to_wide(question.text + "\n\n" + question.ok_cancel);
    const UINT style = MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2 |
                       (question.right_to_left ? MB_RIGHT | MB_RTLREADING : 0);
    // 0: the box could not be made (no desktop to show it on).
    const int answer = MessageBoxW(nullptr, wide(text16), L"Brivanel", style);
    return answer == IDOK ? QuestionAnswer::proceed
           : answer == 0  ? QuestionAnswer::not_shown
                          : QuestionAnswer::stop;
}
