#include <windows.h>

#include "app/entry_guard.hpp"
#include "app/run_main.hpp"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    return run_guarded(run_main);
}
