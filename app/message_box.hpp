// A message box captioned "Brivanel" with one OK button. On Linux the text
// goes to standard error, and into a GTK message dialog as well when a
// graphical session is there.
#pragma once
#include <string>

void show_message_box(const std::string& text, unsigned icon);
