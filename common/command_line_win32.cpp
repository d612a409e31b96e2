#include <windows.h>

#include <shellapi.h>

#include "common/command_line.hpp"

bool command_line_args(std::vector<std::u16string>& args) {
    int count = 0;
    LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
    if (list == nullptr)
        return false;
    args.clear();
    for (int i = 0; i < count; ++i) {
        args.emplace_back(reinterpret_cast<const char16_t*>(list[i]));
    }
    LocalFree(list);
    return true;
}

void remember_command_line(int, char**) {}
