#include <windows.h>

#include <cstdint>

#include "common/files.hpp"
#include "common/run_log.hpp"
#include "common/wide_text.hpp"

namespace {

// The final path of the current folder, links and junctions resolved, and
// the log's name: where the log must turn out to be.
std::u16string own_log_path() {
    const std::u16string folder = real_path_of(u".");
    if (folder.empty())
        return {};
    const bool ends_in_separator = folder.back() == u'\\' || folder.back() == u'/';
    return folder + (ends_in_separator ? u"" : u"\\") + utf8_to_wide(run_log_name);
}

// Only a plain file on a disk is written: a symbolic link or junction planted
// under the log's name is opened as itself (not followed) and refused, and so
// is a device or pipe. A file with a second name (a hard link), or one that
// the system places elsewhere than the current folder (a link Wine does not
// show as a reparse point), is refused too.
bool is_plain_disk_file(HANDLE file) {
    if (GetFileType(file) != FILE_TYPE_DISK)
        return false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info))
        return false;
    if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0)
        return false;
    return is_own_log_file(info.nNumberOfLinks, open_file_path(reinterpret_cast<SystemFile>(file)),
                           own_log_path());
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
