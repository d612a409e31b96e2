#include <windows.h>

#include <cstring>

#include "common/env.hpp"
#include "common/wide_text.hpp"

namespace {

std::u16string get_env_wide(const char* name) {
    std::wstring wide_name(name, name + std::strlen(name));
    // A value that does not fit yields its required size; it may grow
    // between the two calls, so the second one is checked again.
    DWORD needed = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (needed <= 1)
        return {};
    std::u16string value(needed, u'\0');
    DWORD length = GetEnvironmentVariableW(wide_name.c_str(),
                                           reinterpret_cast<wchar_t*>(value.data()), needed);
    if (length == 0 || length >= needed)
        return {};
    value.resize(length);
    return value;
}

}  // namespace

std::string get_env(const char* name) {
    const std::string value = wide_to_utf8(get_env_wide(name));
    return value.size() >= 8192 ? std::string() : value;
}

std::string get_env_path(const char* name) {
    return wide_to_utf8(get_env_wide(name));
}
