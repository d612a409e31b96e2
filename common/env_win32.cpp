#include <windows.h>

#include "common/env.hpp"

std::string get_env(const char* name) {
    char buffer[8192];
    DWORD length = GetEnvironmentVariableA(name, buffer, sizeof buffer);
    // A value that does not fit yields its required size, which is >= the buffer.
    if (length == 0 || length >= sizeof buffer)
        return {};
    return std::string(buffer, length);
}

std::u16string get_env_wide(const char* name) {
    std::wstring wide_name(name, name + strlen(name));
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
