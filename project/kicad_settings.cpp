#include "project/kicad_settings.hpp"

#include "common/env.hpp"
#include "common/paths.hpp"

std::string kicad_settings_path(const std::string& data_version) {
    if (data_version.empty()) {
        return "";
    }
    // KiCad itself takes its settings from KICAD_CONFIG_HOME when that is set
    // (the version folder directly below it, no "kicad" level).
    std::string root = get_env("KICAD_CONFIG_HOME");
    while (root.size() > 1 && (root.back() == '/' || root.back() == '\\')) {
        root.pop_back();
    }
    if (root.empty()) {
        root = default_kicad_settings_root();
    }
    if (root.empty()) {
        return "";
    }
    return root + path_separator + data_version + path_separator + "kicad.json";
}
