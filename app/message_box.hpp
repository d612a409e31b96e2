// A message box captioned "Brivanel" with one OK button; on Linux the text
// goes to standard error instead.
#pragma once
#include <string>

void show_message_box(const std::string& text, unsigned icon);
