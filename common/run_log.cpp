/*
 * Gathers diagnostic lines in one mutex-guarded string and hands them to log_line when a run ends,
 * or drops them. Both end_diagnostics and log_outcome empty that string through take_diagnostics,
 * so the first to run gets the lines. The entry format and the test of the opened file are pure
 * functions, which the platform versions of log_line call.
 */
#include "common/run_log.hpp"

#include <cstdio>
#include <mutex>
#include <string_view>

namespace {

std::mutex diagnostics_mutex;
std::string diagnostics;  // one "\r\n"-ended line per diagnostic
bool diagnostics_wanted = false;

constexpr const char* diagnostics_head = "diagnostics:\r\n";
constexpr std::string_view entry_close = "\r\n----";

std::string take_diagnostics() {
    std::string lines;
    std::lock_guard lock(diagnostics_mutex);
    // Swapping empties the store in the same locked step, so no line is lost or written twice, and
    // the lock is free before log_line touches the file.
    lines.swap(diagnostics);
    return lines;
}

}  // namespace

void log_diagnostic(const std::string& text) {
    std::lock_guard lock(diagnostics_mutex);
    diagnostics += text + "\r\n";
}

std::string kept_diagnostics() {
    std::lock_guard lock(diagnostics_mutex);
    return diagnostics;
}

void end_diagnostics(bool write) {
    const std::string lines = take_diagnostics();
    if (write && !lines.empty())
        log_line(diagnostics_head + lines + "----");
}

void want_diagnostics(bool wanted) {
    diagnostics_wanted = wanted;
}

std::string outcome_with_diagnostics(const std::string& text, const std::string& lines) {
    if (lines.empty())
        return text;
    if (text.ends_with(entry_close)) {
        // The lines end in "\r\n" and so lead straight to the closing "----".
        const std::size_t body = text.size() - entry_close.size();
        // "done\r\n----" with lines "a\r\n" becomes "done\r\ndiagnostics:\r\na\r\n----".
        return text.substr(0, body) + "\r\n" + diagnostics_head + lines + "----";
    }
    // log_line ends the entry itself.
    return text + "\r\n" + diagnostics_head + lines.substr(0, lines.size() - 2);
}

void log_outcome(const std::string& text) {
    // Taken even when unwanted, so old lines cannot turn up in a later entry.
    const std::string lines = take_diagnostics();
    log_line(diagnostics_wanted ? outcome_with_diagnostics(text, lines) : text);
}

std::string format_log_entry(int hour, int minute, int second, const std::string& text) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "[%02d:%02d:%02d] ", hour, minute, second);
    return prefix + text + "\r\n";
}

bool is_own_log_file(std::uint64_t links, const std::u16string& final_path,
                     const std::u16string& own_path, PathStyle style) {
    // A count of 0, a file already unlinked, is refused as well.
    if (links != 1)
        return false;
    if (final_path.empty() || own_path.empty())
        return true;
    return same_path_text(final_path, own_path, style);
}
