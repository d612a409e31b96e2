#include <windows.h>

#include <tlhelp32.h>

#include "common/files.hpp"
#include "common/kicad_libraries.hpp"
#include "common/paths.hpp"
#include "common/wide_text.hpp"

namespace {

// When `process` started; false when the system does not say.
bool creation_time(HANDLE process, ULONGLONG& time) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return false;
    time = (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    return true;
}

// The image path of the process that started this one; "" when it is gone
// or cannot be asked. A parent that ended may have left its id to a newer
// process, so one started after this one does not count.
std::string parent_image_path() {
    const DWORD self = GetCurrentProcessId();
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return {};
    DWORD parent = 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self) {
            parent = entry.th32ParentProcessID;
            break;
        }
    }
    CloseHandle(snapshot);
    if (parent == 0)
        return {};
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parent);
    if (process == nullptr)
        return {};
    std::string image;
    ULONGLONG started = 0, own_start = 0;
    if (creation_time(process, started) && creation_time(GetCurrentProcess(), own_start) &&
        started <= own_start) {
        wchar_t buffer[32768];
        DWORD length = sizeof buffer / sizeof buffer[0];
        if (QueryFullProcessImageNameW(process, 0, buffer, &length))
            image = wide_to_utf8(std::u16string(reinterpret_cast<const char16_t*>(buffer), length));
    }
    CloseHandle(process);
    return image;
}

// PATH as UTF-8, whatever its length.
std::string path_variable() {
    const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (size == 0)
        return {};
    std::u16string value(size, u'\0');
    const DWORD length =
        GetEnvironmentVariableW(L"PATH", reinterpret_cast<wchar_t*>(value.data()), size);
    if (length == 0 || length >= size)
        return {};
    value.resize(length);
    return wide_to_utf8(value);
}

}  // namespace

std::vector<std::string> kicad_library_paths(const std::string& file_name) {
    // The plain name first: a KiCad whose bin folder is on PATH (a terminal
    // set up for KiCad) is found wherever it is installed.
    std::vector<std::string> paths{file_name};
    // PATH is walked here rather than by the system, whose search takes an
    // empty or relative element for the current folder: the project folder,
    // when KiCad starts this program.
    for (const std::string& candidate : path_library_candidates(path_variable(), file_name)) {
        std::uint64_t size = 0;
        if (file_size(utf8_to_wide(candidate), size) && size > 0)
            paths.push_back(candidate);
    }
    const std::string own = parent_folder(executable_path());
    if (!own.empty())
        paths.push_back(own + "\\" + file_name);
    // KiCad starts its plugins itself, so the program that started this one
    // is usually the KiCad whose libraries fit, wherever it is installed.
    const std::string parent = parent_image_path();
    if (is_kicad_program(parent)) {
        const std::string candidate = parent_folder(parent) + "\\" + file_name;
        // Not a folder nor a missing file, and no DLL is empty.
        std::uint64_t size = 0;
        if (file_size(utf8_to_wide(candidate), size) && size > 0)
            paths.push_back(candidate);
    }
    paths.push_back("C:\\Program Files\\KiCad\\10.0\\bin\\" + file_name);
    return paths;
}
