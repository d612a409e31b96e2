#include <windows.h>

#include <algorithm>

#include "common/files.hpp"

namespace {

const wchar_t* wide(const std::u16string& path) {
    return reinterpret_cast<const wchar_t*>(path.c_str());
}

// Reads every byte of `file` into `out` and closes it: after what `out` held
// when `keep` is set, else in place of it. The bytes go straight into the
// string's storage, sized to the file plus one byte so that the end is seen
// without growing it; `chunk` more whenever it is full. A read that fails
// part way keeps what it read.
bool read_handle(HANDLE file, DWORD chunk, std::string& out, bool keep, std::size_t spare) {
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // Only a disk file has an end: a device (CON, COM1) or a pipe could block
    // or never stop, so it counts as unopenable.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return false;
    }
    if (!keep)
        out.clear();
    std::size_t have = out.size();
    LARGE_INTEGER size{};
    const std::size_t expected = GetFileSizeEx(file, &size) && size.QuadPart > 0
                                     ? static_cast<std::size_t>(size.QuadPart)
                                     : 0;
    out.reserve(have + expected + 1 + spare);
    out.resize(have + expected + 1);
    for (;;) {
        if (have == out.size())
            out.resize(have + chunk);
        // ReadFile takes a 32-bit count.
        const DWORD room = static_cast<DWORD>(std::min<std::size_t>(out.size() - have, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(file, out.data() + have, room, &got, nullptr) || got == 0)
            break;
        have += got;
    }
    out.resize(have);
    CloseHandle(file);
    return true;
}

}  // namespace

bool read_whole_file(const std::string& path, std::string& out) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return read_handle(file, 8192, out, false, 0);
}

bool read_whole_file(const std::u16string& path, std::string& out) {
    HANDLE file = CreateFileW(wide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return read_handle(file, 65536, out, false, 0);
}

bool append_whole_file(const std::u16string& path, std::string& out, std::size_t spare) {
    HANDLE file = CreateFileW(wide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return read_handle(file, 65536, out, true, spare);
}

std::uint64_t file_size(const std::u16string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(wide(path), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return 0;
    }
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

WriteOutcome write_file_replacing(const std::u16string& path, const std::string& bytes) {
    // The process id keeps two instances from sharing a temporary name.
    std::u16string id;
    for (DWORD pid = GetCurrentProcessId(); pid != 0; pid /= 10) {
        id.insert(id.begin(), static_cast<char16_t>(u'0' + pid % 10));
    }
    std::u16string temporary = path + u"." + id + u".tmp";
    HANDLE file = CreateFileW(wide(temporary), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return WriteOutcome::create_failed;
    DWORD written = 0;
    bool fits = bytes.size() <= MAXDWORD;
    BOOL wrote =
        fits && WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    bool complete = wrote && written == bytes.size() && FlushFileBuffers(file);
    CloseHandle(file);
    if (!complete) {
        DeleteFileW(wide(temporary));
        return WriteOutcome::write_failed;
    }
    if (!MoveFileExW(wide(temporary), wide(path),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(wide(temporary));
        return WriteOutcome::create_failed;
    }
    return WriteOutcome::ok;
}

bool create_directory(const std::u16string& path) {
    return CreateDirectoryW(wide(path), nullptr) != 0;
}

bool remove_file(const std::u16string& path) {
    return DeleteFileW(wide(path)) != 0;
}

std::u16string absolute_path(const std::u16string& path) {
    wchar_t buffer[1040];
    DWORD length = GetFullPathNameW(wide(path), 1040, buffer, nullptr);
    if (length == 0 || length >= 1040)
        return path;
    return std::u16string(reinterpret_cast<const char16_t*>(buffer), length);
}

bool list_folder(const std::u16string& folder, std::vector<FolderEntry>& entries) {
    std::u16string pattern = folder + u"\\*";
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(wide(pattern), &data);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    do {
        std::u16string name(reinterpret_cast<const char16_t*>(data.cFileName));
        if (name == u"." || name == u"..")
            continue;
        entries.push_back({name, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return true;
}

std::string executable_path() {
    char buffer[260];
    DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    return std::string(buffer, length);
}
