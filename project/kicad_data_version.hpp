// The KiCad version whose settings apply, from the folders of its executable.
#pragma once
#include <string>

// The name of the nearest folder above the executable made only of digits and
// dots with at least one dot (such as "10.0"); "" when there is none.
std::string kicad_data_version();

// The same for a given executable path: its own folder is tested first, then
// each ancestor in turn.
std::string data_version_of_path(const std::string& executable);
