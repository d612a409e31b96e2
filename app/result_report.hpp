// The end of a run: the RESULT block in the run log and the message box.
#pragma once
#include <cstdint>
#include <string>

inline constexpr unsigned icon_error = 0x10;        // MB_ICONERROR
inline constexpr unsigned icon_warning = 0x30;      // MB_ICONWARNING
inline constexpr unsigned icon_information = 0x40;  // MB_ICONINFORMATION

// Set by --verbose; information-level reports are shown only when it is set.
extern bool verbose;

void report_result(const std::string& text, unsigned icon);
void crash_report(std::uint32_t code);
std::string crash_text(std::uint32_t code);
