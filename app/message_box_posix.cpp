#include <cstdio>

#include "app/message_box.hpp"
#include "app/result_report.hpp"
#include "settings/desktop.hpp"

namespace {

BoxKind kind_of(unsigned icon) {
    return icon == icon_error     ? BoxKind::error
           : icon == icon_warning ? BoxKind::warning
                                  : BoxKind::information;
}

}  // namespace

void show_message_box(const std::string& text, unsigned icon) {
    const char* level = icon == icon_error     ? "error"
                        : icon == icon_warning ? "warning"
                                               : "information";
    std::fprintf(stderr, "Brivanel (%s):\n%s\n", level, text.c_str());
    std::fflush(stderr);
    if (desktop_session())
        desktop_message_box(text, kind_of(icon), BoxButtons::ok);
}
