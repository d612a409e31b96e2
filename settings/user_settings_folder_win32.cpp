// Windows keeps per-user settings under the roaming application data.
#include "common/env.hpp"
#include "common/files.hpp"
#include "settings/user_settings_folder.hpp"

std::u16string user_settings_folder() {
    // Read as UTF-16 so that a user folder with non-ASCII letters works.
    std::u16string root = get_env_wide("APPDATA");
    if (root.empty())
        return {};
    std::u16string folder = root + u"\\Brivanel";
    create_directory(folder);
    return folder;
}
