/*
 * Turns a fatal signal or an escaped C++ exception into a crash report and exit code 2.
 * run_guarded installs the handlers and then calls the body. An exception unwinds to its catch and
 * goes through crash_report, while a signal lands in report_signal, which formats and writes the
 * text itself. The UTC offset and the spare stack must be ready before the body runs, since the
 * handler relies on both.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <ctime>

#include "app/entry_guard.hpp"
#include "app/result_report.hpp"
#include "common/run_log.hpp"

namespace {

// Offset of local time from UTC, taken at start: localtime_r is not safe in
// a signal handler, time() is.
long utc_offset_seconds = 0;

char stack_for_handler[64 * 1024];

void put_two_digits(char* at, long value) {
    at[0] = static_cast<char>('0' + value / 10 % 10);
    at[1] = static_cast<char>('0' + value % 10);
}

// Only async-signal-safe calls from here on: open, write, fsync, close, _exit.
void report_signal(int number) {
    char text[] = "lumo CRASHED with exception code 0x00000000";
    const char* hex = "0123456789ABCDEF";
    unsigned code = static_cast<unsigned>(number);
    // Fills the zeros from the right, one hex digit for four bits; sizeof text - 2 is the last
    // character before the terminator. Signal 11 ends up as 0x0000000B.
    for (unsigned i = 0; i < 8; ++i)
        text[sizeof text - 2 - i] = hex[(code >> (4 * i)) & 0xF];
    size_t text_length = sizeof text - 1;

    long day_seconds = static_cast<long>((std::time(nullptr) + utc_offset_seconds) % 86400);
    // The remainder takes the sign of the sum, so a clock near 1970 west of UTC can give -3600; it
    // becomes 82800, shown as 23:00:00.
    if (day_seconds < 0)
        day_seconds += 86400;
    char prefix[] = "[00:00:00] ";
    put_two_digits(prefix + 1, day_seconds / 3600);
    put_two_digits(prefix + 4, day_seconds / 60 % 60);
    put_two_digits(prefix + 7, day_seconds % 60);

    int fd = open(run_log_name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) {
        ssize_t ignored = write(fd, prefix, sizeof prefix - 1);
        ignored = write(fd, text, text_length);
        ignored = write(fd, "\r\n", 2);
        (void)ignored;
        fsync(fd);
        close(fd);
    }
    const char box[] = "Brivanel (error):\n";
    ssize_t ignored = write(STDERR_FILENO, box, sizeof box - 1);
    ignored = write(STDERR_FILENO, text, text_length);
    ignored = write(STDERR_FILENO, "\n", 1);
    (void)ignored;
    // Ends the process without running exit handlers or flushing stdio, whose state the fault may
    // have left half changed.
    _exit(2);
}

void install_signal_guard() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    utc_offset_seconds = local.tm_gmtoff;

    // Its own stack, so a stack overflow can still be reported.
    stack_t alternate{};
    alternate.ss_sp = stack_for_handler;
    alternate.ss_size = sizeof stack_for_handler;
    sigaltstack(&alternate, nullptr);

    struct sigaction action {};
    action.sa_handler = report_signal;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // SIGABRT also covers std::terminate, reached for instance when an exception leaves a noexcept
    // function and so never arrives at the catch in run_guarded.
    for (int number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        sigaction(number, &action, nullptr);
}

}  // namespace

int run_guarded(int (*body)()) {
    install_signal_guard();
    try {
        return body();
    } catch (...) {
        crash_report(cxx_exception_code);
        return 2;
    }
}
