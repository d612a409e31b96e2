#include "kicad_ipc/nng_library.hpp"

std::vector<std::string> nng_library_candidates() {
    // The runtime package's soname first, then the development link name.
    return {"libnng.so.1", "libnng.so"};
}
