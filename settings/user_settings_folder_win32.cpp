// Windows keeps per-user settings under the roaming application data.
#include "common/env.hpp"
#include "common/files.hpp"
#include "settings/user_settings_folder.hpp"

std::u16string user_settings_folder_path() {
    // Read as UTF-16 so that a user folder with non-ASCII letters works.
    std::u16string root = get_env_wide("APPDATA");
    return root.empty() ? std::u16string() : root + u"\\Brivanel";
}

std::u16string user_settings_folder() {
    std::u16string folder = user_settings_folder_path();
    if (!folder.empty())
        create_directory(folder);
    return folder;
}
