// The end of a run: the RESULT block in the run log and the message box.
#pragma once
#include <cstdint>
#include <string>

#include "settings/box_kind.hpp"

// Set by --verbose; information-level reports are shown only when it is set.
extern bool verbose;

// The box is laid out right to left as show_message_box says.
void report_result(const std::string& text, BoxKind kind, bool right_to_left = false);
void crash_report(std::uint32_t code);
std::string crash_text(std::uint32_t code);

// The box for a page that was staged but could not be opened in a browser;
// its address is already on the clipboard.
void report_unopened_page(const std::string& url);
