/*
 * Prefers the affinity mask; the online count steps in when the mask cannot be read into
 * cpu_set_t.
 */
#include <sched.h>
#include <unistd.h>

#include "common/processors.hpp"

unsigned usable_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}
