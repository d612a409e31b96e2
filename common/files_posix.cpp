#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "common/files.hpp"
#include "common/process_id.hpp"
#include "common/text.hpp"
#include "common/wide_text.hpp"

namespace {

// Reads the regular file `fd`, whose status is `info`, whole (read_to_end)
// and closes it.
bool read_regular(int fd, const struct stat& info, std::string& out, bool keep, size_t spare) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const size_t expected = info.st_size > 0 ? static_cast<size_t>(info.st_size) : 0;
    const bool complete = read_to_end(fd, expected, out, keep, spare);
    close(fd);
    return complete;
}

// Reads a regular file whole and closes it.
bool read_descriptor(int fd, std::string& out, bool keep, size_t spare) {
    if (fd < 0)
        return false;
    struct stat info {};
    // Only a regular file has an end: a folder, a device such as /dev/zero
    // or a pipe (opened without waiting for a writer) counts as unopenable.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return false;
    }
    return read_regular(fd, info, out, keep, spare);
}

std::string native(const std::u16string& path) {
    return wide_to_utf8(path);
}

// Where an open descriptor leads: the kernel's name for it, which is the
// path after every link; realpath of `path` where /proc is not mounted.
std::u16string descriptor_path(int fd, const std::string& path) {
    std::u16string known = open_file_path(fd);
    return known.empty() ? real_path_of(utf8_to_wide(path)) : known;
}

// ext4 writes a file out at once when it is moved over another, so that a
// crash cannot leave it empty, and the next flush of any file on that disk
// waits for those bytes: after an archive of 11 MB, 13 ms, paid by the run
// log's flush. A cached file therefore moves the old one aside onto a free
// name first, so that its own move replaces nothing, and removes it after.
// A folder in the way is left where it is, and the move fails on it.
bool move_replacing(const std::string& temporary, const std::string& target,
                    Durability durability) {
    const std::string aside = temporary + ".old";
    struct stat old {};
    const bool set_aside = durability == Durability::cached && lstat(target.c_str(), &old) == 0 &&
                           !S_ISDIR(old.st_mode) && rename(target.c_str(), aside.c_str()) == 0;
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        if (set_aside)
            rename(aside.c_str(), target.c_str());
        return false;
    }
    if (set_aside)
        unlink(aside.c_str());
    return true;
}

}  // namespace

std::u16string open_file_path(SystemFile file) {
    char buffer[4096];
    const std::string link = "/proc/self/fd/" + format_unsigned(static_cast<unsigned>(file));
    ssize_t length = readlink(link.c_str(), buffer, sizeof buffer);
    if (length > 0 && static_cast<size_t>(length) < sizeof buffer && buffer[0] == '/')
        return utf8_to_wide(std::string(buffer, static_cast<size_t>(length)));
    return {};
}

std::int64_t read_up_to(SystemFile file, char* buffer, std::size_t room) {
    ssize_t got = 0;
    do {
        got = read(static_cast<int>(file), buffer, room);
    } while (got < 0 && errno == EINTR);
    return got;
}

std::int64_t write_up_to(SystemFile file, const char* buffer, std::size_t size) {
    ssize_t wrote = 0;
    do {
        wrote = write(static_cast<int>(file), buffer, size);
    } while (wrote < 0 && errno == EINTR);
    return wrote;
}

CheckedRead read_file_checked(const std::u16string& path, const std::string& real_suffix,
                              std::string& out) {
    CheckedRead check;
    const std::string name = native(path);
    // O_NONBLOCK: opening a FIFO does not wait for a writer; O_NOCTTY: a
    // terminal named like a sheet does not become this process's own.
    int fd = open(name.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return check;
    check.opened = true;
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        close(fd);
        return check;
    }
    check.identity = {true, static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
    check.real_path = descriptor_path(fd, name);
    check.regular = S_ISREG(info.st_mode);
    check.named_right = is_named_right(check, real_suffix);
    if (!check.named_right) {
        close(fd);
        return check;
    }
    check.complete = read_regular(fd, info, out, false, 0);
    return check;
}

bool reference_folders_are_plain(const std::u16string&, const std::u16string&) {
    return true;
}

std::u16string real_path_of(const std::u16string& path) {
    char* resolved = realpath(native(path).c_str(), nullptr);
    if (resolved == nullptr)
        return {};
    std::u16string result = utf8_to_wide(resolved);
    free(resolved);
    return result;
}

bool read_whole_file(const std::u16string& path, std::string& out) {
    return read_descriptor(open(native(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK), out,
                           false, 0);
}

bool append_whole_file(const std::u16string& path, std::string& out, std::size_t spare) {
    return read_descriptor(open(native(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK), out, true,
                           spare);
}

bool file_size(const std::u16string& path, std::uint64_t& size) {
    struct stat info {};
    if (stat(native(path).c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0)
        return false;
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

WriteOutcome write_file_replacing(const std::u16string& path,
                                  const std::vector<std::string_view>& parts,
                                  Durability durability) {
    std::string target = native(path);
    // The process id keeps two instances from sharing a temporary name.
    std::string temporary = target + "." + format_unsigned(current_process_id()) + ".tmp";
    // Made new and private: never through a link planted under its name, nor
    // into a file that someone else opened first. A name left over from an
    // earlier process with this id (or a link) is removed, not followed.
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = open(temporary.c_str(), flags, 0600);
    if (fd < 0 && errno == EEXIST && unlink(temporary.c_str()) == 0)
        fd = open(temporary.c_str(), flags, 0600);
    if (fd < 0)
        return WriteOutcome::create_failed;
    bool complete = true;
    for (const std::string_view part : parts)
        complete = complete && write_all(fd, part);
    if (durability == Durability::flushed)
        complete = complete && fsync(fd) == 0;
    if (close(fd) != 0)
        complete = false;
    if (!complete) {
        unlink(temporary.c_str());
        return WriteOutcome::write_failed;
    }
    if (!move_replacing(temporary, target, durability)) {
        unlink(temporary.c_str());
        return WriteOutcome::create_failed;
    }
    return WriteOutcome::ok;
}

bool create_directory(const std::u16string& path) {
    return mkdir(native(path).c_str(), 0777) == 0;
}

bool remove_file(const std::u16string& path) {
    return unlink(native(path).c_str()) == 0;
}

bool absolute_path(const std::u16string& path, std::u16string& absolute) {
    // Like the Windows call: join with the current folder and resolve "." and
    // ".." by text alone, without looking at links.
    std::string input = native(path);
    std::string joined;
    if (!input.empty() && input[0] == '/') {
        joined = input;
    } else {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd) == nullptr)
            return false;
        joined = std::string(cwd) + "/" + input;
    }
    std::vector<std::string> parts;
    for (std::string& part : split(joined, '/')) {
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
    }
    std::string result;
    for (const auto& part : parts)
        result += "/" + part;
    if (result.empty())
        result = "/";
    if (result.size() >= 1040)
        return false;
    absolute = utf8_to_wide(result);
    return true;
}

bool list_folder(const std::u16string& folder, std::vector<FolderEntry>& entries) {
    std::string base = native(folder);
    DIR* dir = opendir(base.c_str());
    if (dir == nullptr)
        return false;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        bool is_directory = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat info {};
            is_directory = stat((base + "/" + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        }
        // A name that is not UTF-8 cannot come back from UTF-16 as it was,
        // so no later open would find the file: it is listed as such.
        entries.push_back({utf8_to_wide(name), is_directory, !is_valid_utf8(name)});
    }
    closedir(dir);
    return true;
}

std::string executable_path() {
    char buffer[4096];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0)
        return {};
    return std::string(buffer, static_cast<size_t>(length));
}
