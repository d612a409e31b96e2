// Starting helper programs on Linux: from an argument vector, detached.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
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

// Milliseconds on the monotonic clock.
long long now_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Blocks until `helper` ends or `settle_ms` pass, whichever comes first: on
// a pidfd of it where the kernel has them (Linux 5.3), which becomes
// readable when it ends; else on SIGCHLD, blocked beforehand so that it
// waits to be taken.
void wait_for_end(pid_t helper, int settle_ms, const sigset_t& child_ended) {
    const long long deadline = now_ms() + settle_ms;
#ifdef SYS_pidfd_open
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, helper, 0));
    if (pidfd >= 0) {
        pollfd watch{pidfd, POLLIN, 0};
        for (long long left = settle_ms; left > 0; left = deadline - now_ms()) {
            if (poll(&watch, 1, static_cast<int>(left)) != -1 || errno != EINTR)
                break;
        }
        close(pidfd);
        return;
    }
#endif
    for (long long left = settle_ms; left > 0; left = deadline - now_ms()) {
        timespec wait{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000};
        if (sigtimedwait(&child_ended, nullptr, &wait) == SIGCHLD) {
            siginfo_t ended{};
            if (waitid(P_PID, static_cast<id_t>(helper), &ended, WEXITED | WNOHANG | WNOWAIT) ==
                    0 &&
                ended.si_pid == helper)
                return;
        }
    }
}

// In the direct child: false when `helper` ends with anything but success
// within `settle_ms` (an exec failure ends it with 127); when it is still
// running then, true unless `must_end`.
bool helper_settled(pid_t helper, int settle_ms, bool must_end, const sigset_t& child_ended) {
    if (settle_ms <= 0)
        return !must_end;
    wait_for_end(helper, settle_ms, child_ended);
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(helper, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (ended == helper)
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
        // The helper's end is waited for by signal where no pidfd can be had.
        sigset_t child_ended;
        sigemptyset(&child_ended);
        sigaddset(&child_ended, SIGCHLD);
        sigset_t before;
        sigprocmask(SIG_BLOCK, &child_ended, &before);
        pid_t helper = fork();
        if (helper != 0) {
            if (input != nullptr) {
                close(pipe_ends[0]);
                close(pipe_ends[1]);
            }
            _exit(helper < 0 || !helper_settled(helper, settle_ms, must_end, child_ended) ? 1 : 0);
        }
        sigprocmask(SIG_SETMASK, &before, nullptr);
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
