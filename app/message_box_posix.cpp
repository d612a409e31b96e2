/*
 * Puts the text on standard error and flushes it before any desktop dialog is tried, so it is out
 * whatever the dialog does.
 */
#include <cstdio>

#include "app/message_box.hpp"
#include "settings/desktop.hpp"

namespace {

const char* level_name(BoxKind kind) {
    switch (kind) {
        case BoxKind::error:
            return "error";
        case BoxKind::warning:
            return "warning";
        case BoxKind::information:
            break;
    }
    // Also reached by a value outside the three cases.
    return "information";
}

}  // namespace

void show_message_box(const std::string& text, BoxKind kind, bool /*right_to_left*/) {
    std::fprintf(stderr, "Brivanel (%s):\n%s\n", level_name(kind), text.c_str());
    std::fflush(stderr);
    if (desktop_session())
        desktop_message_box(text, kind);
}
