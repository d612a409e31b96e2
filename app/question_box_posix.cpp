#include <unistd.h>

#include <cstdio>

#include "app/question_box.hpp"
#include "common/run_log.hpp"
#include "common/terminal.hpp"
#include "common/text.hpp"
#include "settings/desktop.hpp"

QuestionAnswer ask_question(const Question& question) {
    std::fprintf(stderr, "Brivanel (question):\n%s\n", question.text.c_str());
    std::fflush(stderr);
    // On the desktop the question is a window, as on Windows.
    if (desktop_session())
        return desktop_question_box(question.text, question.proceed, question.stop)
                   ? QuestionAnswer::proceed
                   : QuestionAnswer::stop;
    if (isatty(STDIN_FILENO) == 0) {
        log_diagnostic("question needs a terminal on standard input - answered Cancel");
        return QuestionAnswer::not_shown;
    }
    const std::string prompt = "\"ok\": " + question.proceed +
                               ".  Enter, \"cancel\" or Ctrl+D: " + question.stop + ".  Answer: ";
    for (;;) {
        std::fputs(prompt.c_str(), stderr);
        std::fflush(stderr);
        std::string answer;
        // The end of input is the closed window: the safe answer, as is a
        // Return typed on.
        if (!read_input_line(answer))
            return QuestionAnswer::stop;
        answer = ascii_lower(answer);
        if (answer == "ok" || answer == "o")
            return QuestionAnswer::proceed;
        if (answer.empty() || answer == "cancel" || answer == "c" || answer == "\x1b")
            return QuestionAnswer::stop;
    }
}
