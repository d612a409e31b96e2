// Linux keeps per-user settings in the XDG configuration folder.
#include "common/env.hpp"
#include "common/files.hpp"
#include "settings/user_settings_folder.hpp"

std::u16string user_settings_folder() {
    // The XDG rules ignore a relative XDG_CONFIG_HOME.
    std::u16string root = get_env_wide("XDG_CONFIG_HOME");
    if (root.empty() || root[0] != u'/') {
        std::u16string home = get_env_wide("HOME");
        if (home.empty())
            return {};
        root = home + u"/.config";
    }
    // Unlike APPDATA on Windows, ~/.config is missing on a fresh account.
    create_directory(root);
    std::u16string folder = root + u"/Brivanel";
    create_directory(folder);
    return folder;
}
