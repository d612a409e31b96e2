// Linux keeps per-user settings in the XDG configuration folder.
#include "common/env.hpp"
#include "common/files.hpp"
#include "settings/user_settings_folder.hpp"

namespace {

// The XDG configuration root, or "" when neither it nor HOME is set.
std::u16string config_root() {
    // The XDG rules ignore a relative XDG_CONFIG_HOME.
    std::u16string root = get_env_wide("XDG_CONFIG_HOME");
    if (!root.empty() && root[0] == u'/')
        return root;
    std::u16string home = get_env_wide("HOME");
    return home.empty() ? std::u16string() : home + u"/.config";
}

}  // namespace

std::u16string user_settings_folder_path() {
    std::u16string root = config_root();
    return root.empty() ? std::u16string() : root + u"/Brivanel";
}

std::u16string user_settings_folder() {
    std::u16string root = config_root();
    if (root.empty())
        return {};
    // Unlike APPDATA on Windows, ~/.config is missing on a fresh account.
    create_directory(root);
    std::u16string folder = root + u"/Brivanel";
    create_directory(folder);
    return folder;
}
