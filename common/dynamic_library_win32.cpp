#include <windows.h>

#include "common/dynamic_library.hpp"

void* load_library(const char* name) {
    return reinterpret_cast<void*>(LoadLibraryA(name));
}

void* find_symbol(void* library, const char* name) {
    if (library == nullptr)
        return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
