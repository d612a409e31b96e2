#include "common/env.hpp"
#include "project/kicad_settings.hpp"

std::string kicad_settings_path(const std::string& data_version) {
    const std::string appdata = get_env("APPDATA");
    if (appdata.empty() || data_version.empty()) {
        return "";
    }
    return appdata + "\\kicad\\" + data_version + "\\kicad.json";
}
