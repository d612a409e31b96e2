/*
 * Roots the settings in APPDATA; an empty one gives "", not "\kicad".
 */
#include "common/env.hpp"
#include "project/kicad_settings.hpp"

std::string default_kicad_settings_root() {
    const std::string appdata = get_env("APPDATA");
    return appdata.empty() ? "" : appdata + "\\kicad";
}
