#include <unistd.h>

#include <cstdio>

#include "app/question_box.hpp"
#include "common/run_log.hpp"
#include "common/terminal.hpp"
#include "common/text.hpp"
#include "settings/desktop.hpp"

QuestionAnswer ask_ok_cancel(const std::string& text, bool /*right_to_left*/) {
    std::fprintf(stderr, "Brivanel (question):\n%s\n", text.c_str());
    std::fflush(stderr);
    // On the desktop the question is a window, as on Windows.
    if (desktop_session())
        return desktop_message_box(text, BoxKind::warning, BoxButtons::ok_cancel)
                   ? QuestionAnswer::ok
                   : QuestionAnswer::cancel;
    if (isatty(STDIN_FILENO) == 0) {
        log_diagnostic("question needs a terminal on standard input - answered Cancel");
        return QuestionAnswer::not_shown;
    }
    for (;;) {
        std::fputs("Enter or \"ok\": OK.  \"cancel\" or Ctrl+D: Cancel.  Answer: ", stderr);
        std::fflush(stderr);
        std::string answer;
        // The end of input is the closed window: Cancel.
        if (!read_input_line(answer))
            return QuestionAnswer::cancel;
        answer = ascii_lower(answer);
        if (answer.empty() || answer == "ok" || answer == "o")
            return QuestionAnswer::ok;
        if (answer == "cancel" || answer == "c" || answer == "\x1b")
            return QuestionAnswer::cancel;
    }
}
