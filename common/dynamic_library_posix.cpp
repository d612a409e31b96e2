#include <dlfcn.h>

#include "common/dynamic_library.hpp"

void* load_library(const char* name) {
    return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

void* find_symbol(void* library, const char* name) {
    if (library == nullptr)
        return nullptr;
    return dlsym(library, name);
}
