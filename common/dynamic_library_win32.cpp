#include <windows.h>

#include "common/dynamic_library.hpp"
#include "common/files.hpp"
#include "common/paths.hpp"
#include "common/wide_text.hpp"

void keep_current_folder_out_of_library_search() {
    // Windows takes the current folder out of the search when the DLL
    // directory is set, and an empty one adds nothing in its place. Wine 8
    // ignores an empty one but honours a folder, so the program's own folder
    // is named: it heads the search anyway, so nothing else changes.
    const std::u16string own = parent_folder(utf8_to_wide(executable_path()));
    if (own.empty() || !SetDllDirectoryW(wide(own)))
        SetDllDirectoryW(L"");
    // The same for SearchPathW, which puts the current folder first unless
    // told otherwise; systems before Windows 7 lack the switch.
    using SearchPathMode = BOOL(WINAPI*)(DWORD);
    const auto set_mode = reinterpret_cast<SearchPathMode>(
        find_symbol(GetModuleHandleW(L"kernel32.dll"), "SetSearchPathMode"));
    if (set_mode != nullptr)
        set_mode(BASE_SEARCH_PATH_ENABLE_SAFE_SEARCHMODE | BASE_SEARCH_PATH_PERMANENT);
}

void* load_library(const std::string& name) {
    std::u16string path = utf8_to_wide(name);
    // Given by path, the library's dependencies are looked for in its own
    // folder first (KiCad's bin folder holds the C runtime its DLLs need),
    // and a path past the length limit is passed in its "\\?\" form.
    const bool is_path = name.find_first_of("\\/") != std::string::npos;
    if (is_path)
        path = extended_length_path(path);
    // A plain name is looked for beside the program and in the system's
    // folders only: the search on PATH would take an empty or relative
    // element for the current folder (kicad_library_paths walks PATH
    // itself).
    return reinterpret_cast<void*>(
        LoadLibraryExW(wide(path), nullptr,
                       is_path ? LOAD_WITH_ALTERED_SEARCH_PATH : LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
}

void* find_symbol(void* library, const char* name) {
    if (library == nullptr)
        return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

std::string library_file(void* library) {
    // The call cuts the path to the buffer and says so only by filling it, so
    // the buffer grows until the path fits with room to spare. A null handle
    // names the executable itself.
    std::u16string buffer(260, u'\0');
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD length = GetModuleFileNameW(static_cast<HMODULE>(library),
                                                reinterpret_cast<wchar_t*>(buffer.data()), size);
        if (length == 0)
            return {};
        if (length < size) {
            buffer.resize(length);
            return wide_to_utf8(buffer);
        }
        if (size >= 32768)
            return {};
        buffer.resize(size * 2);
    }
}
