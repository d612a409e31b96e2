/*
 * Gives the zlib loader one candidate; if it fails, deflate_raw returns false.
 */
#include "collect/raw_deflate.hpp"

std::vector<std::string> zlib_library_candidates() {
    return {"libz.so.1"};
}
