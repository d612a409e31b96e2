// Starting helper programs on Linux: from an argument vector, detached.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "common/env.hpp"
#include "common/files.hpp"
#include "common/launch.hpp"
#include "common/run_log.hpp"
#include "common/text.hpp"

bool on_path(const std::string& program) {
    for (const std::string& folder : split(get_env("PATH"), ':')) {
        std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + program;
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

namespace {

// In the direct child: false when `helper` ends with anything but success
// within `settle_ms` (an exec failure ends it with 127); when it is still
// running then, true unless `must_end`. Polls, since a forked child should
// not set up timers.
bool helper_settled(pid_t helper, int settle_ms, bool must_end) {
    const int step_ms = 10;
    for (int waited = 0; waited < settle_ms; waited += step_ms) {
        int status = 0;
        pid_t ended = waitpid(helper, &status, WNOHANG);
        if (ended == helper)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (ended < 0 && errno != EINTR)
            return true;
        usleep(step_ms * 1000);
    }
    return !must_end;
}

}  // namespace

// Starts `args` as a grandchild that init adopts. The helper's standard input
// is `input` through a pipe (or /dev/null); its output goes to /dev/null.
// With `settle_ms`, the direct child watches the helper that long and exits
// with 1 when it could not be started or ended with a failure in that time
// (or, with `must_end`, had not ended); otherwise it exits at once. True when
// the direct child exited with 0.
bool launch_detached(const std::vector<std::string>& args, const std::string* input, int settle_ms,
                     bool must_end) {
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    int pipe_ends[2] = {-1, -1};
    if (input != nullptr && pipe(pipe_ends) != 0)
        return false;
    pid_t child = fork();
    if (child == 0) {
        pid_t helper = fork();
        if (helper != 0) {
            if (input != nullptr) {
                close(pipe_ends[0]);
                close(pipe_ends[1]);
            }
            _exit(helper < 0 || !helper_settled(helper, settle_ms, must_end) ? 1 : 0);
        }
        int null_fd = open("/dev/null", O_RDWR);
        dup2(input != nullptr ? pipe_ends[0] : null_fd, STDIN_FILENO);
        dup2(null_fd, STDOUT_FILENO);
        dup2(null_fd, STDERR_FILENO);
        if (input != nullptr) {
            close(pipe_ends[0]);
            close(pipe_ends[1]);
        }
        if (null_fd > STDERR_FILENO)
            close(null_fd);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (input != nullptr) {
        close(pipe_ends[0]);
        // Written before the wait, since a watched helper such as a clipboard
        // tool ends only after its input. A path fits the pipe's buffer; never
        // block on a helper that does not read, and never die of SIGPIPE from
        // one that quit early.
        if (child > 0) {
            fcntl(pipe_ends[1], F_SETFL, O_NONBLOCK);
            struct sigaction ignore {
            }, previous{};
            ignore.sa_handler = SIG_IGN;
            sigaction(SIGPIPE, &ignore, &previous);
            write_all(pipe_ends[1], *input);
            sigaction(SIGPIPE, &previous, nullptr);
        }
        close(pipe_ends[1]);
    }
    if (child <= 0)
        return false;
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    return ended == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool xdg_open(const std::string& target, int settle_ms) {
    if (!on_path("xdg-open")) {
        log_diagnostic("xdg-open not found on PATH - could not open " + target);
        return false;
    }
    if (launch_detached({"xdg-open", target}, nullptr, settle_ms))
        return true;
    log_diagnostic("xdg-open could not be started or failed - could not open " + target);
    return false;
}
