/*
 * Joins the two 32-bit halves of the Windows write time into one number, high half on top, so that
 * a plain comparison orders two times.
 */
#include <windows.h>

#include "collect/unsaved_changes.hpp"
#include "common/paths.hpp"
#include "common/wide_text.hpp"

bool last_write_time(const std::u16string& path, std::int64_t& when) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (GetFileAttributesExW(wide(extended_length_path(path)), GetFileExInfoStandard, &data) == 0)
        return false;
    when = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
        data.ftLastWriteTime.dwLowDateTime);
    return true;
}
