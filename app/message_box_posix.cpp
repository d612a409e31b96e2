#include <cstdio>

#include "app/message_box.hpp"
#include "app/result_report.hpp"

void show_message_box(const std::string& text, unsigned icon) {
    const char* level = icon == icon_error     ? "error"
                        : icon == icon_warning ? "warning"
                                               : "information";
    std::fprintf(stderr, "Brivanel (%s):\n%s\n", level, text.c_str());
    std::fflush(stderr);
}
