/*
 * Looks up the temporary folder in the environment.
 */
#include "collect/archive_staging.hpp"
#include "common/env.hpp"

// An empty TEMP counts as unset; the result may still be empty.
std::u16string temporary_folder() {
    std::u16string folder = get_env_wide("TEMP");
    return folder.empty() ? get_env_wide("TMP") : folder;
}
