/*
 * Takes the Windows candidates for nng.dll from kicad_library_paths.
 */
#include "common/kicad_libraries.hpp"
#include "kicad_ipc/nng_library.hpp"

std::vector<std::string> nng_library_candidates() {
    return kicad_library_paths("nng.dll");
}
