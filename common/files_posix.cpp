#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/files.hpp"
#include "common/text.hpp"

namespace {

bool read_descriptor(int fd, size_t chunk, std::string& out) {
    if (fd < 0)
        return false;
    struct stat info {};
    // A folder opens on Linux but not on Windows; treat it as unopenable.
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        close(fd);
        return false;
    }
    out.clear();
    if (S_ISREG(info.st_mode) && info.st_size > 0)
        out.reserve(static_cast<size_t>(info.st_size));
    std::string buffer(chunk, '\0');
    for (;;) {
        ssize_t got = read(fd, buffer.data(), chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        out.append(buffer.data(), static_cast<size_t>(got));
    }
    close(fd);
    return true;
}

std::string native(const std::u16string& path) {
    return wide_to_utf8(path);
}

}  // namespace

bool read_whole_file(const std::string& path, std::string& out) {
    return read_descriptor(open(path.c_str(), O_RDONLY | O_CLOEXEC), 8192, out);
}

bool read_whole_file(const std::u16string& path, std::string& out) {
    return read_descriptor(open(native(path).c_str(), O_RDONLY | O_CLOEXEC), 65536, out);
}

WriteOutcome write_file_replacing(const std::u16string& path, const std::string& bytes) {
    std::string target = native(path);
    // The process id keeps two instances from sharing a temporary name.
    std::string temporary =
        target + "." + format_unsigned(static_cast<unsigned>(getpid())) + ".tmp";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return WriteOutcome::create_failed;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    bool complete = done == bytes.size() && fsync(fd) == 0;
    if (close(fd) != 0)
        complete = false;
    if (!complete) {
        unlink(temporary.c_str());
        return WriteOutcome::write_failed;
    }
    if (rename(temporary.c_str(), target.c_str()) != 0) {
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

std::u16string absolute_path(const std::u16string& path) {
    // Like the Windows call: join with the current folder and resolve "." and
    // ".." by text alone, without looking at links.
    std::string input = native(path);
    std::string joined;
    if (!input.empty() && input[0] == '/') {
        joined = input;
    } else {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd) == nullptr)
            return path;
        joined = std::string(cwd) + "/" + input;
    }
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= joined.size()) {
        size_t end = joined.find('/', start);
        if (end == std::string::npos)
            end = joined.size();
        std::string part = joined.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string result;
    for (const auto& part : parts)
        result += "/" + part;
    if (result.empty())
        result = "/";
    if (result.size() >= 1040)
        return path;
    return utf8_to_wide(result);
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
        entries.push_back({utf8_to_wide(name), is_directory});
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
