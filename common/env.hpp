// Environment variables.
#pragma once
#include <string>

// The value as UTF-8 (read as UTF-16 on Windows and converted); "" when
// unset, empty, or 8192 bytes or longer.
std::string get_env(const char* name);

// The value as UTF-16 text, for variables used as paths; "" when unset/empty.
std::u16string get_env_wide(const char* name);
