/*
 * Copies values out of getenv; only the path variant replaces ill-formed bytes, and only the plain
 * one limits the length.
 */
#include <cstdlib>
#include <cstring>

#include "common/env.hpp"
#include "common/text.hpp"

std::string get_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || std::strlen(value) >= 8192)
        return {};
    return value;
}

std::string get_env_path(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : well_formed_utf8(value);
}
