// The run log lumo_log.txt in the current folder: appended, never truncated.
#pragma once
#include <string>

inline constexpr const char* run_log_name = "lumo_log.txt";

// Appends "[hh:mm:ss] " + text + "\r\n" with one write; silently drops the
// entry when the file cannot be opened.
void log_line(const std::string& text);

// The entry exactly as written for a given local time.
std::string format_log_entry(int hour, int minute, int second, const std::string& text);
