// A question with OK and Cancel, captioned "Brivanel".
#pragma once
#include <string>

// True for OK. On Windows a warning box with OK and Cancel, laid out right
// to left when `right_to_left` is set. On Linux the text goes to standard
// error and the answer is read from the terminal (or a GTK box in a
// graphical session, which takes the direction from the text's letters);
// with no terminal to ask on, the answer is OK (the run goes on as it would
// without the question).
bool ask_ok_cancel(const std::string& text, bool right_to_left);
