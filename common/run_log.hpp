// The run log lumo_log.txt in the current folder: appended, never truncated.
#pragma once
#include <cstdint>
#include <string>

#include "common/paths.hpp"

inline constexpr const char* run_log_name = "lumo_log.txt";

// Appends "[hh:mm:ss] " + text + "\r\n" with one write; silently drops the
// entry when the file cannot be opened.
void log_line(const std::string& text);

// Keeps a line on how the run went that is no part of its outcome (where a
// library came from, a system error number, a retry): such lines are kept
// in memory, from any thread, and written only when the run asks for them.
void log_diagnostic(const std::string& text);

// With `write`, the lines kept so far as one entry "diagnostics:" (nothing
// when there are none); either way they are forgotten.
void end_diagnostics(bool write);

// Whether a command-line mode's outcome entry carries the diagnostics
// (--verbose); false at start.
void want_diagnostics(bool wanted);

// A command-line mode's one outcome entry, written with log_line. When
// diagnostics are wanted and some were kept, they go into it as
// "diagnostics:" and their lines, after the text and before its closing
// "----" when it has one; either way they are forgotten.
void log_outcome(const std::string& text);
// The text of that entry for given diagnostic lines ("\r\n"-ended).
std::string outcome_with_diagnostics(const std::string& text, const std::string& lines);

// The lines kept so far, for the tests.
std::string kept_diagnostics();

// The entry exactly as written for a given local time.
std::string format_log_entry(int hour, int minute, int second, const std::string& text);

// Whether the opened log may be written: it has one name only (a hard link
// would make the entry land in another file as well), and where the system
// says the open file is (`final_path`) is the log's own place, the current
// folder's real path and the log's name (`own_path`). Where either path is
// unknown ("") the link count alone decides. A-Z case counts as `style`
// says.
bool is_own_log_file(std::uint64_t links, const std::u16string& final_path,
                     const std::u16string& own_path, PathStyle style = native_path_style);
