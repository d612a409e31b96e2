#include "collect/raw_deflate.hpp"

#include "common/dynamic_library.hpp"

const ZlibFunctions& load_zlib(const char* const* names, int count) {
    // Set up on the first call only, so a missing zlib is not looked for again.
    static const ZlibFunctions functions = [&] {
        ZlibFunctions found;
        void* library = nullptr;
        for (int i = 0; i < count && library == nullptr; ++i)
            library = load_library(names[i]);
        if (library != nullptr) {
            found.deflate_init2 = find_symbol(library, "deflateInit2_");
            found.deflate = find_symbol(library, "deflate");
            found.deflate_reset = find_symbol(library, "deflateReset");
        }
        return found;
    }();
    return functions;
}
