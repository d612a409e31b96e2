#include "kicad_ipc/nng_api.hpp"

std::vector<std::string> nng_library_candidates() {
    // The executable's folder and the search path first, then the default
    // install folder of KiCad 10.0, which ships nng.dll.
    return {"nng.dll", "C:\\Program Files\\KiCad\\10.0\\bin\\nng.dll"};
}
