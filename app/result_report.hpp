// The end of a run: the RESULT block in the run log and the message box.
#pragma once
#include <cstdint>
#include <string>

inline constexpr unsigned icon_error = 0x10;        // MB_ICONERROR
inline constexpr unsigned icon_warning = 0x30;      // MB_ICONWARNING
inline constexpr unsigned icon_information = 0x40;  // MB_ICONINFORMATION
inline constexpr unsigned icon_mask = 0xF0;         // MB_ICONMASK
// Added to the icon for a text in a right-to-left language. Off Windows the
// text goes where the terminal or the toolkit lays it out by its own letters.
#ifdef _WIN32
inline constexpr unsigned box_right_to_left = 0x00180000;  // MB_RIGHT | MB_RTLREADING
#else
inline constexpr unsigned box_right_to_left = 0;
#endif

// Set by --verbose; information-level reports are shown only when it is set.
extern bool verbose;

void report_result(const std::string& text, unsigned icon);
void crash_report(std::uint32_t code);
std::string crash_text(std::uint32_t code);

// The box for a page that was staged but could not be opened in a browser;
// its address is already on the clipboard.
void report_unopened_page(const std::string& url);
