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

std::u16string get_env_wide(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::u16string() : utf8_to_wide(value);
}
