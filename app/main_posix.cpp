#include <malloc.h>

#include <csignal>

#include "app/entry_guard.hpp"
#include "app/run_main.hpp"
#include "common/command_line.hpp"

int main(int argc, char** argv) {
    // Sheets, deflate streams and pieces of hundreds of KB are allocated and
    // freed all through packing. Left to glibc, each came as fresh mapped
    // pages and went back with an unmap that stops every packing thread:
    // kept in the heap instead, one sheet of 3 MB packs in 13.6 ms, not
    // 15.6 ms, and five of 200 KB in 4.6 ms, not 5.3 ms, at the same peak.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    remember_command_line(argc, argv);
    // A write beyond the file size limit must fail like any short write
    // instead of killing the process.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    return run_guarded(run_main);
}
