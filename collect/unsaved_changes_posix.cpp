/*
 * Times the link itself, not its target, in nanoseconds, so two writes within one second still
 * compare.
 */
#include <sys/stat.h>

#include "collect/unsaved_changes.hpp"
#include "common/wide_text.hpp"

bool last_write_time(const std::u16string& path, std::int64_t& when) {
    struct stat info {};
    if (lstat(wide_to_utf8(path).c_str(), &info) != 0)
        return false;
    when = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return true;
}
