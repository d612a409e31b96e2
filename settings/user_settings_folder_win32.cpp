// Windows keeps per-user settings under the roaming application data.
#include "common/env.hpp"
#include "common/files.hpp"
#include "common/wide_text.hpp"
#include "settings/user_settings_folder.hpp"

std::string user_settings_folder_path() {
    // Read as UTF-16 so that a user folder with non-ASCII letters works.
    std::string root = get_env_path("APPDATA");
    return root.empty() ? std::string() : root + "\\Brivanel";
}

std::string footer_notice() {
    return "Your address is kept in %APPDATA%\\Brivanel\\lumo_user.json; lumo --settings "
           "changes it.";
}

std::string user_settings_folder() {
    std::string folder = user_settings_folder_path();
    if (!folder.empty())
        create_directory(utf8_to_wide(folder));
    return folder;
}
