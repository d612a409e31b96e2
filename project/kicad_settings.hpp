// Where KiCad keeps its per-user settings file kicad.json.
#pragma once
#include <string>

// kicad.json of that version: under KICAD_CONFIG_HOME when that is set,
// else under the platform's root; "" when the root or the version is empty.
std::string kicad_settings_path(const std::string& data_version);

// KiCad's own settings folder without the variable (Windows: APPDATA\kicad;
// Linux: XDG_CONFIG_HOME/kicad, else $HOME/.config/kicad); "" when unknown.
std::string default_kicad_settings_root();
