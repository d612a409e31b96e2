#include "common/env.hpp"
#include "project/kicad_settings.hpp"

std::string kicad_settings_path(const std::string& data_version) {
    // KiCad on Linux keeps its settings under the XDG configuration root; the
    // XDG rules ignore a relative XDG_CONFIG_HOME, as lumo's own settings do.
    std::string root = get_env("XDG_CONFIG_HOME");
    if (root.empty() || root[0] != '/') {
        const std::string home = get_env("HOME");
        if (!home.empty()) {
            root = home + "/.config";
        }
    }
    if (root.empty() || data_version.empty()) {
        return "";
    }
    return root + "/kicad/" + data_version + "/kicad.json";
}
