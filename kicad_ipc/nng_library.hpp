// Where the nng library is looked for.
#pragma once
#include <string>
#include <vector>

// Library names or paths tried in order (Linux: the sonames; Windows: the
// places where KiCad's copy may be, see kicad_library_paths).
std::vector<std::string> nng_library_candidates();
