#include <windows.h>

#include "common/run_log.hpp"

void log_line(const std::string& text) {
    const std::wstring name(run_log_name,
                            run_log_name + std::char_traits<char>::length(run_log_name));
    HANDLE file = CreateFileW(name.c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::string entry = format_log_entry(now.wHour, now.wMinute, now.wSecond, text);
    DWORD written = 0;
    WriteFile(file, entry.data(), static_cast<DWORD>(entry.size()), &written, nullptr);
    FlushFileBuffers(file);
    CloseHandle(file);
}
