// The program with its fault points armed: the one named by the environment
// variable LUMO_FAULT_AT throws a std::runtime_error when reached, on
// whatever thread reaches it. Linked in place of common/fault_point.cpp.
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "common/fault_point.hpp"

void fault_point(const char* where) {
    const char* armed = std::getenv("LUMO_FAULT_AT");
    if (armed != nullptr && std::string(armed) == where)
        throw std::runtime_error(std::string("fault injected at ") + where);
}
