// Run-time loading of shared libraries; nothing is ever unloaded.
#pragma once
#include <string>
#include <vector>

// A handle, or nullptr when the library cannot be loaded. `name` is UTF-8: a
// plain file name (the system's search; on Windows the program's folder and
// the system folders only, not PATH) or a path, whose own folder is then
// searched for the library's dependencies too (Windows).
void* load_library(const std::string& name);
// An entry point, or nullptr when the library lacks it.
void* find_symbol(void* library, const char* name);
// The file a loaded library came from (UTF-8); "" when unknown. On Windows
// nullptr names the running executable.
std::string library_file(void* library);

// The first of `candidates` that loads, or nullptr. A loaded one leaves one
// run-log line naming the folder it came from.
void* load_first_library(const std::vector<std::string>& candidates);

// One entry point to resolve: its name and the function pointer it fills.
// Made with library_symbol, which keeps the pointer's own type.
struct LibrarySymbol {
    const char* name = nullptr;
    void* slot = nullptr;  // the pointer to fill, of the type `fill` knows
    void (*fill)(void* slot, void* symbol) = nullptr;
};

template <typename Pointer>
LibrarySymbol library_symbol(const char* name, Pointer& slot) {
    return {name, &slot, [](void* target, void* symbol) {
                *static_cast<Pointer*>(target) = reinterpret_cast<Pointer>(symbol);
            }};
}

// Fills every slot of `symbols` from `library` (nullptr where the library
// lacks the entry point, or is itself nullptr) and returns the names of the
// missing ones, in table order; empty when all were found.
std::vector<std::string> resolve_symbols(void* library, const std::vector<LibrarySymbol>& symbols);

// Takes the current folder out of the search for libraries loaded by plain
// name, for the rest of the process. The current folder is whatever folder
// the program was started in (a project folder, when KiCad starts it), so a
// library planted there must never be loaded. Call it before any library is
// loaded.
void keep_current_folder_out_of_library_search();
