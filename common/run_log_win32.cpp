#include <windows.h>

#include "common/files.hpp"
#include "common/run_log.hpp"

namespace {

// Only a plain file on a disk is written: a symbolic link or junction planted
// under the log's name is opened as itself (not followed) and refused, and so
// is a device or pipe.
bool is_plain_disk_file(HANDLE file) {
    if (GetFileType(file) != FILE_TYPE_DISK)
        return false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info))
        return false;
    return (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

}  // namespace

void log_line(const std::string& text) {
    const std::wstring name(run_log_name,
                            run_log_name + std::char_traits<char>::length(run_log_name));
    HANDLE file = CreateFileW(
        name.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    if (!is_plain_disk_file(file)) {
        CloseHandle(file);
        return;
    }
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::string entry = format_log_entry(now.wHour, now.wMinute, now.wSecond, text);
    write_all(reinterpret_cast<SystemFile>(file), entry);
    FlushFileBuffers(file);
    CloseHandle(file);
}
