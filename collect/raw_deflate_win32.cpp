/*
 * Turns zlib's DLL name into the candidate paths that zlib() tries.
 */
#include "collect/raw_deflate.hpp"
#include "common/kicad_libraries.hpp"

std::vector<std::string> zlib_library_candidates() {
    return kicad_library_paths("zlib1.dll");
}
