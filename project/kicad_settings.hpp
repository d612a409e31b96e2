// Where KiCad keeps its per-user settings file kicad.json.
#pragma once
#include <string>

// The name of the nearest folder above the executable made only of digits and
// dots with at least one dot (such as "10.0"); "" when there is none.
std::string kicad_data_version();

// The same for a given executable path: its own folder is tested first, then
// each ancestor in turn.
std::string data_version_of_path(const std::string& executable);

// kicad.json of that version: under KICAD_CONFIG_HOME when that is set,
// else under the platform's root; "" when the root or the version is empty.
std::string kicad_settings_path(const std::string& data_version);

// KiCad's own settings folder without the variable (Windows: APPDATA\kicad;
// Linux: XDG_CONFIG_HOME/kicad, else $HOME/.config/kicad); "" when unknown.
std::string default_kicad_settings_root();
