/*
 * Reads standard input one byte per system call, so nothing after the line feed is consumed and
 * the next call starts there.
 */
#include <unistd.h>

#include <cerrno>

#include "common/terminal.hpp"

bool read_input_line(std::string& line) {
    line.clear();
    for (;;) {
        char c = 0;
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        if (c == '\n')
            break;
        line += c;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}
