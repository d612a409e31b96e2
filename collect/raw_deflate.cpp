#include "collect/raw_deflate.hpp"

#include "common/dynamic_library.hpp"

const ZlibFunctions& load_zlib(const std::vector<std::string>& names) {
    // Set up on the first call only, so a missing zlib is not looked for again.
    static const ZlibFunctions functions = [&] {
        ZlibFunctions found;
        void* library = load_first_library(names);
        if (library != nullptr) {
            found.deflate_init2 = find_symbol(library, "deflateInit2_");
            found.deflate = find_symbol(library, "deflate");
            found.deflate_reset = find_symbol(library, "deflateReset");
            found.deflate_end = find_symbol(library, "deflateEnd");
        }
        return found;
    }();
    return functions;
}

bool raw_deflate_available() {
    const ZlibFunctions& found = platform_zlib();
    return found.deflate_init2 != nullptr && found.deflate != nullptr &&
           found.deflate_reset != nullptr && found.deflate_end != nullptr;
}
