/*
 * Tries library names in order and fills tables of entry points, on top of the per-system
 * load_library, find_symbol and library_file.
 */
#include "common/dynamic_library.hpp"

#include "common/paths.hpp"
#include "common/run_log.hpp"

void* load_first_library(const std::vector<std::string>& candidates) {
    for (const std::string& candidate : candidates) {
        void* library = load_library(candidate);
        if (library == nullptr)
            continue;
        // Where the system actually took it from: a plain name may be
        // answered by a copy already loaded from elsewhere.
        const std::string file = library_file(library);
        // Without a known file the candidate's own folder is logged, or "?" if that is empty too.
        const std::string folder = parent_folder(file.empty() ? candidate : file);
        log_diagnostic(file_name_of(candidate) + " loaded from " + (folder.empty() ? "?" : folder));
        return library;
    }
    return nullptr;
}

std::vector<std::string> resolve_symbols(void* library, const std::vector<LibrarySymbol>& symbols) {
    std::vector<std::string> missing;
    for (const LibrarySymbol& symbol : symbols) {
        void* found = find_symbol(library, symbol.name);
        // Runs for a missing symbol too, so no slot keeps a stale pointer.
        symbol.fill(symbol.slot, found);
        if (found == nullptr)
            missing.emplace_back(symbol.name);
    }
    return missing;
}
