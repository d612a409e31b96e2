// Run-time loading of shared libraries; nothing is ever unloaded.
#pragma once
#include <string>
#include <vector>

// A handle, or nullptr when the library cannot be loaded. `name` is UTF-8: a
// plain file name (the system's search) or a path, whose own folder is then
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

// Takes the current folder out of the search for libraries loaded by plain
// name, for the rest of the process. The current folder is whatever folder
// the program was started in (a project folder, when KiCad starts it), so a
// library planted there must never be loaded. Call it before any library is
// loaded.
void keep_current_folder_out_of_library_search();
