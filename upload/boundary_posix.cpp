#include <time.h>

#include "upload/boundary.hpp"

// Nanoseconds of the monotonic clock stand in for the performance counter.
std::uint32_t high_resolution_counter_low() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto ns = static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
                    static_cast<std::uint64_t>(now.tv_nsec);
    return static_cast<std::uint32_t>(ns);
}
