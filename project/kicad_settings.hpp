// Where KiCad keeps its per-user settings file kicad.json.
#pragma once
#include <string>

// The name of the nearest folder above the executable made only of digits and
// dots with at least one dot (such as "10.0"); "" when there is none.
std::string kicad_data_version();

// The same for a given executable path: its own folder is tested first, then
// each ancestor in turn.
std::string data_version_of_path(const std::string& executable);

// kicad.json of that version under the user's settings root (Windows: APPDATA;
// Linux: XDG_CONFIG_HOME, else $HOME/.config); "" when the root or the version
// is empty.
std::string kicad_settings_path(const std::string& data_version);
