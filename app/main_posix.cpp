#include <csignal>

#include "app/entry_guard.hpp"
#include "app/run_main.hpp"
#include "common/command_line.hpp"

int main(int argc, char** argv) {
    remember_command_line(argc, argv);
    // A write beyond the file size limit must fail like any short write
    // instead of killing the process.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    return run_guarded(run_main);
}
