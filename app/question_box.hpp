// A question with OK and Cancel, captioned "Brivanel".
#pragma once
#include <string>

enum class QuestionAnswer { ok, cancel, not_shown };

// On Windows a warning box with OK and Cancel, laid out right to left when
// `right_to_left` is set. On Linux the text goes to standard error and the
// answer is read from the terminal (or a GTK box in a graphical session,
// which takes the direction from the text's letters). `not_shown` when no
// box could be shown and there is no terminal to ask on: the caller treats
// it as Cancel, since nobody agreed.
QuestionAnswer ask_ok_cancel(const std::string& text, bool right_to_left);
