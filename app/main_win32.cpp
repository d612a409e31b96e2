#include <windows.h>

#include "app/entry_guard.hpp"
#include "app/run_main.hpp"
#include "common/dynamic_library.hpp"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // First of all: KiCad starts the program in the project folder, whose
    // files are not the program's own.
    keep_current_folder_out_of_library_search();
    return run_guarded(run_main);
}
