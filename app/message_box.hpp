// A message box captioned "Brivanel" with one OK button. On Linux the text
// goes to standard error, and into a GTK message dialog as well when a
// graphical session is there.
#pragma once
#include <string>

#include "settings/box_kind.hpp"

// `right_to_left` lays the box out for a text in a right-to-left language on
// Windows. Off Windows the text goes where the terminal or the toolkit lays
// it out by its own letters.
void show_message_box(const std::string& text, BoxKind kind, bool right_to_left = false);
