#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>

#include "common/files.hpp"
#include "common/paths.hpp"
#include "common/run_log.hpp"

namespace {

// The current folder's real path and the log's name.
std::u16string own_log_path() {
    const std::u16string folder = real_path_of(u".");
    if (folder.empty())
        return {};
    return (folder == u"/" ? u"" : folder) + u"/" + wide_path(run_log_name);
}

}  // namespace

void log_line(const std::string& text) {
    // O_APPEND makes each entry land whole at the end even with other writers.
    // The log sits in whatever folder lumo was started in, so a link or a
    // special file planted under its name is never written through: no link
    // is followed, a FIFO does not block the run, and only a regular file is
    // written.
    int fd =
        open(run_log_name,
             O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0)
        return;
    // A second name for the file (a hard link to another user's file or to
    // a key list) would make the entry land there too.
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        !is_own_log_file(static_cast<std::uint64_t>(info.st_nlink), open_file_path(fd),
                         own_log_path())) {
        close(fd);
        return;
    }
    std::time_t seconds = std::time(nullptr);
    std::tm local{};
    localtime_r(&seconds, &local);
    std::string entry = format_log_entry(local.tm_hour, local.tm_min, local.tm_sec, text);
    write_all(fd, entry);
    fsync(fd);
    close(fd);
}
