#include "common/run_log.hpp"

#include <cstdio>

std::string format_log_entry(int hour, int minute, int second, const std::string& text) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "[%02d:%02d:%02d] ", hour, minute, second);
    return prefix + text + "\r\n";
}
