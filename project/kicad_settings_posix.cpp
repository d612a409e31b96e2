#include "common/env.hpp"
#include "project/kicad_settings.hpp"

std::string default_kicad_settings_root() {
    // KiCad on Linux keeps its settings under the XDG configuration root; the
    // XDG rules ignore a relative XDG_CONFIG_HOME, as lumo's own settings do.
    std::string root = get_env("XDG_CONFIG_HOME");
    if (root.empty() || root[0] != '/') {
        const std::string home = get_env("HOME");
        root = home.empty() ? "" : home + "/.config";
    }
    return root.empty() ? "" : root + "/kicad";
}
