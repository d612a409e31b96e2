// Run-time loading of shared libraries; nothing is ever unloaded.
#pragma once

// A handle, or nullptr when the library cannot be loaded.
void* load_library(const char* name);
// An entry point, or nullptr when the library lacks it.
void* find_symbol(void* library, const char* name);
