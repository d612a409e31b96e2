#include "common/fault_point.hpp"

// Alone in its file, so that a test program's definition replaces it.
void fault_point(const char*) {}
