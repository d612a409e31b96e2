#include <dlfcn.h>
#include <link.h>

#include "common/dynamic_library.hpp"

void keep_current_folder_out_of_library_search() {
    // dlopen looks for a plain name only in the system's library folders
    // (and those the user lists in LD_LIBRARY_PATH), never in the current one.
}

void* load_library(const std::string& name) {
    return dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* find_symbol(void* library, const char* name) {
    if (library == nullptr)
        return nullptr;
    return dlsym(library, name);
}

std::string library_file(void* library) {
    link_map* map = nullptr;
    if (library == nullptr || dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr ||
        map->l_name == nullptr) {
        return {};
    }
    return map->l_name;
}
