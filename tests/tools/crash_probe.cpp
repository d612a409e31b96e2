// Runs a faulting body inside the entry guard, chosen by the first argument:
// "segv" (an access violation), "throw" (a C++ exception), "abort", "ok".
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "app/entry_guard.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

std::string which;

int faulting_body() {
    if (which == "segv") {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    } else if (which == "throw") {
        throw std::runtime_error("escaped");
    } else if (which == "abort") {
        std::abort();
    }
    return 0;
}

}  // namespace

#ifdef _WIN32
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR command_line, int) {
    which = command_line;
    return run_guarded(faulting_body);
}
#else
int main(int argc, char** argv) {
    which = argc > 1 ? argv[1] : "";
    return run_guarded(faulting_body);
}
#endif
