/*
 * Takes the low half of the performance counter, which wraps around.
 */
#include <windows.h>

#include "upload/boundary.hpp"

std::uint32_t high_resolution_counter_low() {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.LowPart;
}
