// The Linux hand-off: xdg-open for the page and for the archive's folder, and
// wl-copy or xclip for the clipboard. Every helper is started from an argument
// vector (never through a shell) and detached, so lumo neither waits for it
// nor leaves it holding lumo's own output open.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/env.hpp"
#include "common/paths.hpp"
#include "common/run_log.hpp"
#include "common/text.hpp"
#include "upload/hand_off.hpp"

namespace {

bool on_path(const std::string& program) {
    std::string path = get_env("PATH");
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        std::string folder = path.substr(start, end - start);
        std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + program;
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// Starts `args` as a grandchild that init adopts: the direct child exits at
// once and is reaped here. The helper's standard input is `input` through a
// pipe (or /dev/null); its output goes to /dev/null.
void launch_detached(const std::vector<std::string>& args, const std::string* input) {
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    int pipe_ends[2] = {-1, -1};
    if (input != nullptr && pipe(pipe_ends) != 0)
        return;
    pid_t child = fork();
    if (child == 0) {
        if (fork() != 0)
            _exit(0);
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
    if (input != nullptr)
        close(pipe_ends[0]);
    if (child > 0) {
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (input == nullptr)
        return;
    if (child > 0) {
        // A path fits the pipe's buffer; never block on a helper that does
        // not read, and never die of SIGPIPE from one that quit early.
        fcntl(pipe_ends[1], F_SETFL, O_NONBLOCK);
        struct sigaction ignore {
        }, previous{};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &previous);
        ssize_t written = write(pipe_ends[1], input->data(), input->size());
        (void)written;
        sigaction(SIGPIPE, &previous, nullptr);
    }
    close(pipe_ends[1]);
}

void xdg_open(const std::string& target) {
    if (!on_path("xdg-open")) {
        log_line("xdg-open not found on PATH - could not open " + target);
        return;
    }
    launch_detached({"xdg-open", target}, nullptr);
}

void copy_to_clipboard(const std::string& text) {
    bool wayland = !get_env("WAYLAND_DISPLAY").empty();
    if (wayland && on_path("wl-copy")) {
        launch_detached({"wl-copy"}, &text);
    } else if (on_path("xclip")) {
        launch_detached({"xclip", "-selection", "clipboard"}, &text);
    } else if (on_path("wl-copy")) {
        launch_detached({"wl-copy"}, &text);
    } else {
        log_line("neither wl-copy nor xclip found on PATH - archive path not copied");
    }
}

}  // namespace

void open_in_browser(const std::u16string& url) {
    xdg_open(wide_to_utf8(url));
}

void reveal_archive(const std::u16string& archive_path) {
    std::string path = wide_to_utf8(archive_path);
    copy_to_clipboard(path);
    std::string folder = parent_folder(path);
    if (folder.empty())
        folder = path.find('/') == 0 ? "/" : ".";
    // A relative folder must not read as an option of xdg-open.
    if (folder.front() != '/')
        folder.insert(0, "./");
    xdg_open(folder);
}
