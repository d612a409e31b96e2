#include "collect/working_folder.hpp"
#include "common/env.hpp"
#include "common/files.hpp"
#include "common/wide_text.hpp"

std::u16string temporary_folder() {
    const std::string folder = get_env_path("TEMP");
    return utf8_to_wide(folder.empty() ? get_env_path("TMP") : folder);
}

std::u16string working_folder() {
    return folder_below(temporary_folder(), u"brivanel");
}

bool prepare_working_folder(std::u16string& folder, std::string&) {
    // The temporary folder is under the user's profile, closed to other
    // users. An existing folder is the usual case; one that cannot be made
    // shows up as an archive that cannot be created.
    create_directory(folder);
    return true;
}
