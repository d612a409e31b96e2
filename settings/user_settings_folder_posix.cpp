// Linux keeps per-user settings in the XDG configuration folder.
#include "common/env.hpp"
#include "common/files.hpp"
#include "common/paths.hpp"
#include "settings/user_settings_folder.hpp"

namespace {

// The XDG configuration root, or "" when neither it nor HOME is set.
std::string config_root() {
    // The XDG rules ignore a relative XDG_CONFIG_HOME.
    std::string root = get_env_path("XDG_CONFIG_HOME");
    if (!root.empty() && root[0] == '/')
        return root;
    std::string home = get_env_path("HOME");
    return home.empty() ? std::string() : home + "/.config";
}

}  // namespace

std::string user_settings_folder_path() {
    std::string root = config_root();
    return root.empty() ? std::string() : root + "/Brivanel";
}

// The folder the settings really go to (XDG_CONFIG_HOME when set), home as ~.
std::string footer_notice() {
    std::string folder = user_settings_folder_path();
    if (folder.empty())
        folder = "~/.config/Brivanel";
    return "Your address is kept in " + home_as_tilde(folder, get_env("HOME")) +
           "/lumo_user.json; lumo --settings changes it.";
}

std::string user_settings_folder() {
    std::string root = config_root();
    if (root.empty())
        return {};
    // Unlike APPDATA on Windows, ~/.config is missing on a fresh account.
    create_directory(wide_path(root));
    std::string folder = root + "/Brivanel";
    create_directory(wide_path(folder));
    return folder;
}
