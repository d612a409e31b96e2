// Finds the project of the open schematic among the projects KiCad lists as
// open in kicad.json, and reports each step into the run report.
#pragma once
#include <optional>
#include <string>

enum class ProjectOutcome { resolved, settings_unreadable, no_match };

struct ProjectResolution {
    ProjectOutcome outcome = ProjectOutcome::no_match;
    std::string project_file;    // as listed in kicad.json; set when resolved
    std::string project_folder;  // parent_folder of project_file
};

// The run's resolution: infers the data version from the executable's folders,
// reads kicad.json of that version and matches `schematic_file_name`.
// Appends its lines to `report`.
ProjectResolution resolve_project(const std::string& schematic_file_name, std::string& report);

// A project already known by its file (KiCad named it): resolved without
// kicad.json, with the same RESOLVED lines in `report`.
ProjectResolution resolved_project(const std::string& project_file, std::string& report);

// The same with the inputs given: `settings_text` holds the bytes of the file
// at `settings_path`, or nothing when it could not be read.
ProjectResolution resolve_project_from(const std::string& schematic_file_name,
                                       const std::string& data_version,
                                       const std::string& settings_path,
                                       const std::optional<std::string>& settings_text,
                                       std::string& report);
