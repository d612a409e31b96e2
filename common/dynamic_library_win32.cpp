#include <windows.h>

#include "common/dynamic_library.hpp"
#include "common/text.hpp"

void* load_library(const std::string& name) {
    const std::u16string wide = utf8_to_wide(name);
    // Given by path, the library's dependencies are looked for in its own
    // folder first (KiCad's bin folder holds the C runtime its DLLs need).
    const bool is_path = name.find_first_of("\\/") != std::string::npos;
    return reinterpret_cast<void*>(LoadLibraryExW(reinterpret_cast<const wchar_t*>(wide.c_str()),
                                                  nullptr,
                                                  is_path ? LOAD_WITH_ALTERED_SEARCH_PATH : 0));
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
