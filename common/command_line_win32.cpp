/*
 * Splits the command line afresh on each call, so remember_command_line has nothing to keep.
 */
#include <windows.h>

#include <shellapi.h>

#include "common/command_line.hpp"
#include "common/wide_text.hpp"

bool command_line_args(std::vector<std::string>& args) {
    int count = 0;
    LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
    if (list == nullptr)
        return false;
    args.clear();
    for (int i = 0; i < count; ++i) {
        args.push_back(wide_to_utf8(reinterpret_cast<const char16_t*>(list[i])));
    }
    // One block holds both pointers and strings, so it is freed after the last conversion.
    LocalFree(list);
    return true;
}

void remember_command_line(int, char**) {}
