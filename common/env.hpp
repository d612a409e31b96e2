// Environment variables.
#pragma once
#include <string>

// The value as UTF-8 (read as UTF-16 on Windows and converted); "" when
// unset, empty, or 8192 bytes or longer.
std::string get_env(const char* name);

// The value as UTF-8, for variables used as paths: any length; on Linux an
// ill-formed byte sequence reads as U+FFFD, as it does in every path the
// file helpers take. "" when unset or empty.
std::string get_env_path(const char* name);
