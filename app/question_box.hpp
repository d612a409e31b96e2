// A question captioned "Brivanel" whose safe answer is the default: the
// button that sends nothing more is the one Return presses.
#pragma once
#include <string>

enum class QuestionAnswer { proceed, stop, not_shown };

struct Question {
    std::string text;       // what it is about, then the question
    std::string proceed;    // the button that goes on ("Send them too")
    std::string stop;       // the default, which sends nothing at all ("Don't send")
    std::string ok_cancel;  // where the buttons can only be OK and Cancel: what each does
    bool right_to_left = false;
};

// `proceed` only when the user chose it. On Windows a warning box with OK
// and Cancel, Cancel the default, the text followed by `ok_cancel`, laid
// out right to left when `right_to_left` is set. On Linux a GTK box with
// the two buttons named `stop` and `proceed` in a graphical session (it
// takes the direction from the text's letters), else the text on standard
// error and the answer read from the terminal, where Return gives `stop`.
// `not_shown` when no box could be shown and there is no terminal to ask
// on: the caller treats it as `stop`, since nobody agreed.
QuestionAnswer ask_question(const Question& question);
