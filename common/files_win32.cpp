#include <windows.h>

#include <algorithm>

#include "common/dynamic_library.hpp"
#include "common/files.hpp"
#include "common/paths.hpp"
#include "common/process_id.hpp"
#include "common/reparse_points.hpp"
#include "common/run_log.hpp"
#include "common/text.hpp"
#include "common/wide_text.hpp"

namespace {

// The path as the file functions take it: long ones with their prefix.
std::u16string api_path(const std::u16string& path) {
    return extended_length_path(path);
}

// The one log line of a file operation that failed for good, with the
// Windows error number: the report only says that the step failed.
void log_failure(const char* operation, const std::u16string& path, DWORD error) {
    log_diagnostic(std::string(operation) + " failed with Windows error " + format_unsigned(error) +
                   ":\n  " + wide_to_utf8(path));
}

bool is_missing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Every file lumo reads is opened so that others may read, write, rename or
// delete it meanwhile: an editor saving the schematic, or a later run
// replacing the archive, is never blocked by this one.
// Identification-level impersonation: a named pipe or a remote server that
// answers the open may learn who opens it, but never act as that user.
constexpr DWORD open_quality = SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION;

HANDLE open_for_reading(const std::u16string& path, DWORD flags = 0) {
    HANDLE file = CreateFileW(wide(api_path(path)), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | open_quality | flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (!is_missing(error))
            log_failure("CreateFileW (read)", path, error);
    }
    return file;
}

// MoveFileExW, tried again for about a second while the target is held open
// without delete sharing (Explorer's preview, a virus scanner, the search
// indexer) or is otherwise briefly locked.
bool move_replacing(const std::u16string& from, const std::u16string& to) {
    const std::u16string source = api_path(from), target = api_path(to);
    const ULONGLONG started = GetTickCount64();
    for (;;) {
        if (MoveFileExW(wide(source), wide(target),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return true;
        }
        const DWORD error = GetLastError();
        const bool busy = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
                          error == ERROR_LOCK_VIOLATION;
        if (!busy || GetTickCount64() - started >= 1000) {
            log_failure("MoveFileExW", to, error);
            return false;
        }
        Sleep(50);
    }
}

// Reads the disk file `file` of `size` bytes (0 when unknown) whole
// (read_to_end) and closes it.
bool read_disk_file(HANDLE file, std::uint64_t size, std::string& out, bool keep,
                    std::size_t spare) {
    const bool complete = read_to_end(reinterpret_cast<SystemFile>(file),
                                      static_cast<std::size_t>(size), out, keep, spare);
    CloseHandle(file);
    return complete;
}

// Reads a disk file whole and closes it.
bool read_handle(HANDLE file, std::string& out, bool keep, std::size_t spare) {
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // Only a disk file has an end: a device (CON, COM1) or a pipe could block
    // or never stop, so it counts as unopenable.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return false;
    }
    LARGE_INTEGER size{};
    const bool known = GetFileSizeEx(file, &size) && size.QuadPart > 0;
    return read_disk_file(file, known ? static_cast<std::uint64_t>(size.QuadPart) : 0, out, keep,
                          spare);
}

// The path GetFinalPathNameByHandleW gives for an open file or folder, in
// the drive-letter form ("\\?\C:\x" as "C:\x", "\\?\UNC\s\x" as "\\s\x");
// "" when the system cannot say.
std::u16string final_path(HANDLE handle) {
    std::vector<wchar_t> buffer(1040);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length =
            GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            return {};
        if (length < buffer.size()) {
            std::u16string path(reinterpret_cast<const char16_t*>(buffer.data()), length);
            if (path.rfind(u"\\\\?\\UNC\\", 0) == 0)
                return u"\\\\" + path.substr(8);
            if (path.rfind(u"\\\\?\\", 0) == 0)
                return path.substr(4);
            return path;
        }
        buffer.resize(length + 1);
    }
    return {};
}

// How the open `handle` with attributes `attributes` is to be taken; a tag
// that cannot be read counts as a link.
ReparseKind reparse_kind_of(HANDLE handle, DWORD attributes) {
    std::uint32_t tag = 0;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        FILE_ATTRIBUTE_TAG_INFO info{};
        tag = GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info)
                  ? info.ReparseTag
                  : name_surrogate_bit;
    }
    return reparse_kind(attributes, tag);
}

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
    return {true, info.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// The root a path lies on, A-Z folded: "c:\" for a drive, "\\host\share\"
// for a share; "" when it has neither.
std::u16string root_of(const std::u16string& path) {
    std::u16string root;
    if (starts_with_drive(path)) {
        root = path.substr(0, 2) + u"\\";
    } else if (path.size() > 2 && is_path_separator(path[0], PathStyle::windows) &&
               is_path_separator(path[1], PathStyle::windows)) {
        const std::vector<std::u16string> parts = split_path(path.substr(2), PathStyle::windows);
        if (parts.size() < 2)
            return {};
        root = u"\\\\" + parts[0] + u"\\" + parts[1] + u"\\";
    }
    for (char16_t& c : root) {
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + 0x20);
    }
    return root;
}

bool is_network_root(const std::u16string& root) {
    return root.rfind(u"\\\\", 0) == 0 || GetDriveTypeW(wide(root)) == DRIVE_REMOTE;
}

}  // namespace

std::u16string open_file_path(SystemFile file) {
    return final_path(reinterpret_cast<HANDLE>(file));
}

std::int64_t read_up_to(SystemFile file, char* buffer, std::size_t room) {
    // ReadFile takes a 32-bit count.
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(file), buffer,
                  static_cast<DWORD>(std::min<std::size_t>(room, 1u << 30)), &got, nullptr)) {
        return -1;
    }
    return got;
}

std::int64_t write_up_to(SystemFile file, const char* buffer, std::size_t size) {
    // WriteFile takes a 32-bit count.
    DWORD wrote = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(file), buffer,
                   static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), &wrote, nullptr)) {
        return -1;
    }
    return wrote;
}

CheckedRead read_file_checked(const std::u16string& path, const std::string& real_suffix,
                              std::string& out) {
    CheckedRead check;
    // The reparse point itself is opened, never what it points at: a link
    // in a project may lead to a share on another machine.
    HANDLE file = open_for_reading(path, FILE_FLAG_OPEN_REPARSE_POINT);
    if (file == INVALID_HANDLE_VALUE)
        return check;
    check.opened = true;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) {
        CloseHandle(file);
        return check;
    }
    check.identity = identity_of(info);
    ReparseKind kind = reparse_kind_of(file, info.dwFileAttributes);
    if (kind == ReparseKind::filtered) {
        // A cloud placeholder or a deduplicated file: opened as itself it is
        // the reparse point, whose bytes are not the file's. Opened again
        // without the flag, its filter supplies them; that open must be the
        // same file, or something was swapped in between.
        HANDLE plain = open_for_reading(path);
        BY_HANDLE_FILE_INFORMATION again{};
        const bool same = plain != INVALID_HANDLE_VALUE &&
                          GetFileInformationByHandle(plain, &again) &&
                          identity_of(again) == check.identity;
        CloseHandle(file);
        file = plain;
        if (!same) {
            if (plain != INVALID_HANDLE_VALUE)
                CloseHandle(plain);
            return check;
        }
        info = again;
        kind = ReparseKind::none;
    }
    check.regular = GetFileType(file) == FILE_TYPE_DISK && kind == ReparseKind::none &&
                    (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    check.real_path = final_path(file);
    // The file itself is no link (that was not followed), so where the
    // system cannot name it (Wine, past 260 units) it is where it was opened:
    // by the path as given when even that has no absolute form.
    if (check.real_path.empty() && check.regular && !absolute_path(path, check.real_path))
        check.real_path = path;
    check.named_right = is_named_right(check, real_suffix);
    if (!check.named_right) {
        CloseHandle(file);
        return check;
    }
    const std::uint64_t size =
        (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    check.complete = read_disk_file(file, size, out, false, 0);
    return check;
}

bool reference_folders_are_plain(const std::u16string& from_folder, const std::u16string& path) {
    // The project may lie on a share; a reference never leads onto one.
    const std::u16string from_root = root_of(from_folder);
    for (const std::u16string& folder : folders_entered(from_folder, path)) {
        const std::u16string root = root_of(folder);
        if (root != from_root && (root.empty() || is_network_root(root)))
            return false;
        HANDLE handle = CreateFileW(
            wide(api_path(folder)), FILE_READ_ATTRIBUTES,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS | open_quality, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return true;
        BY_HANDLE_FILE_INFORMATION info{};
        const bool link = !GetFileInformationByHandle(handle, &info) ||
                          reparse_kind_of(handle, info.dwFileAttributes) == ReparseKind::link;
        CloseHandle(handle);
        if (link)
            return false;
    }
    return true;
}

std::u16string real_path_of(const std::u16string& path) {
    // Backup semantics: the only way CreateFileW opens a folder.
    HANDLE handle = CreateFileW(wide(api_path(path)), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | open_quality, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return {};
    std::u16string result = final_path(handle);
    CloseHandle(handle);
    return result;
}

bool read_whole_file(const std::u16string& path, std::string& out) {
    return read_handle(open_for_reading(path), out, false, 0);
}

bool append_whole_file(const std::u16string& path, std::string& out, std::size_t spare) {
    return read_handle(open_for_reading(path), out, true, spare);
}

bool file_size(const std::u16string& path, std::uint64_t& size) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(wide(api_path(path)), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return false;
    }
    size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

WriteOutcome write_file_replacing(const std::u16string& path,
                                  const std::vector<std::string_view>& parts,
                                  Durability durability) {
    // The process id keeps two instances from sharing a temporary name.
    std::u16string temporary =
        path + u"." + utf8_to_wide(format_unsigned(current_process_id())) + u".tmp";
    HANDLE file = CreateFileW(wide(api_path(temporary)), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | open_quality, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        log_failure("CreateFileW (write)", temporary, GetLastError());
        return WriteOutcome::create_failed;
    }
    bool complete = true;
    for (const std::string_view part : parts)
        complete = complete && write_all(reinterpret_cast<SystemFile>(file), part);
    if (durability == Durability::flushed)
        complete = complete && FlushFileBuffers(file);
    const DWORD error = complete ? ERROR_SUCCESS : GetLastError();
    CloseHandle(file);
    if (!complete) {
        log_failure("WriteFile", temporary, error);
        DeleteFileW(wide(api_path(temporary)));
        return WriteOutcome::write_failed;
    }
    if (!move_replacing(temporary, path)) {
        DeleteFileW(wide(api_path(temporary)));
        return WriteOutcome::create_failed;
    }
    return WriteOutcome::ok;
}

bool create_directory(const std::u16string& path) {
    if (CreateDirectoryW(wide(api_path(path)), nullptr))
        return true;
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS)
        log_failure("CreateDirectoryW", path, error);
    return false;
}

bool remove_file(const std::u16string& path) {
    if (DeleteFileW(wide(api_path(path))))
        return true;
    const DWORD error = GetLastError();
    if (!is_missing(error))
        log_failure("DeleteFileW", path, error);
    return false;
}

bool absolute_path(const std::u16string& path, std::u16string& absolute) {
    wchar_t buffer[1040];
    DWORD length = GetFullPathNameW(wide(path), 1040, buffer, nullptr);
    if (length == 0 || length >= 1040)
        return false;
    absolute.assign(reinterpret_cast<const char16_t*>(buffer), length);
    return true;
}

bool list_folder(const std::u16string& folder, std::vector<FolderEntry>& entries) {
    std::u16string pattern = folder + u"\\*";
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(wide(api_path(pattern)), &data);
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
    return library_file(nullptr);
}
