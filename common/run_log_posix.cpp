#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "common/files.hpp"
#include "common/run_log.hpp"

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
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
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
