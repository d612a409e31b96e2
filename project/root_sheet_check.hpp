// Whether the root sheet KiCad named may be walked: the walk starts by
// reading that file, so it must be a schematic of the resolved project, not
// any file a peer on KiCad's socket cares to name.
#pragma once
#include <string>

#include "common/paths.hpp"

// The reason shown when it is not, on a line of its own, before the value.
inline constexpr const char* root_sheet_outside_project_text =
    "the root sheet KiCad named is not a schematic of the project:";

// True when `root_sheet` names a .kicad_sch file (suffix in any A-Z case)
// that lies inside `project_folder`: a bare file name, a relative path that
// stays inside the folder, or an absolute path below it. Decided by text
// alone: relative paths are joined with the folder, "." and ".." are
// resolved, then the result must start with the folder. With Windows rules
// '\' and '/' both separate, A-Z are folded, a drive ("C:\") or a share
// ("\\server\share") roots a path and any other ':' is refused; with Linux
// rules only '/' separates and the comparison is exact. `project_folder`
// must be absolute.
bool root_sheet_in_folder(const std::string& root_sheet, const std::string& project_folder,
                          PathStyle style);

// The same for this platform, with `project_folder` made absolute first.
bool root_sheet_in_project(const std::string& root_sheet, const std::string& project_folder);
