#include <windows.h>

#include "app/message_box.hpp"

void show_message_box(const std::string& text, unsigned icon) {
    MessageBoxA(nullptr, text.c_str(), "Brivanel", icon);
}
