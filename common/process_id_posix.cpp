/*
 * Takes the id from POSIX getpid, which cannot fail.
 */
#include <unistd.h>

#include "common/process_id.hpp"

std::uint32_t current_process_id() {
    return static_cast<std::uint32_t>(getpid());
}
