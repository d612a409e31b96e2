#include "common/run_log.hpp"

#include <cstdio>
#include <mutex>

namespace {

std::mutex diagnostics_mutex;
std::string diagnostics;  // one "\r\n"-ended line per diagnostic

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
    std::string lines;
    {
        std::lock_guard lock(diagnostics_mutex);
        lines.swap(diagnostics);
    }
    if (write && !lines.empty())
        log_line("diagnostics:\r\n" + lines + "----");
}

std::string format_log_entry(int hour, int minute, int second, const std::string& text) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "[%02d:%02d:%02d] ", hour, minute, second);
    return prefix + text + "\r\n";
}

bool is_own_log_file(std::uint64_t links, const std::u16string& final_path,
                     const std::u16string& own_path, PathStyle style) {
    if (links != 1)
        return false;
    if (final_path.empty() || own_path.empty())
        return true;
    return same_path_text(final_path, own_path, style);
}
