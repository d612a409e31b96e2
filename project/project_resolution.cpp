/*
 * Turns a schematic's file name into a project file and its folder by comparing stems with the
 * open_projects list of kicad.json. resolve_project gathers the inputs from the system and hands
 * them to resolve_project_from, which decides from its arguments alone; a match ends in
 * resolved_project, which fills the result. Every step appends to the caller's report, so a failed
 * run still shows how far it came.
 */
#include "project/project_resolution.hpp"

#include <vector>

#include "common/files.hpp"
#include "common/json_reader.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "project/kicad_data_version.hpp"
#include "project/kicad_settings.hpp"

namespace {

// A schematic and its project share the name before the extension; only A-Z
// are folded, other letters must match byte for byte.
std::string project_match_key(const std::string& file_name) {
    // "Board.kicad_sch" and "board.kicad_pro" both give "board".
    return ascii_lower(file_stem(file_name));
}

}  // namespace

ProjectResolution resolve_project_from(const std::string& schematic_file_name,
                                       const std::string& data_version,
                                       const std::string& settings_path,
                                       const std::optional<std::string>& settings_text,
                                       std::string& report) {
    ProjectResolution result;
    report +=
        "KiCad data version: " + (data_version.empty() ? "(undetermined)" : data_version) + "\n";
    report += "settings: " + (settings_path.empty() ? "(unresolved)" : settings_path) + "\n\n";
    // Only an absent text counts as unreadable; a file that was read but is empty goes on to the
    // matching.
    if (settings_path.empty() || !settings_text) {
        report += "Could not read kicad.json - cannot resolve the project directory.";
        result.outcome = ProjectOutcome::settings_unreadable;
        return result;
    }

    const std::vector<std::string> projects = json_string_array(*settings_text, "open_projects");
    report += "open_projects (" + format_unsigned(projects.size()) + "):\n";
    for (std::size_t i = 0; i < projects.size(); ++i) {
        report += "  [" + format_unsigned(i) + "] " + projects[i] + "\n";
    }
    report += "\n";

    // An empty entry names no project, even when a schematic with an empty
    // stem would give it an equal key.
    const std::string key = project_match_key(schematic_file_name);
    std::string project;
    for (const std::string& entry : projects) {
        if (!entry.empty() && project_match_key(entry) == key) {
            // The first match in list order wins, so of two open projects with the same stem the
            // earlier one is taken.
            project = entry;
            break;
        }
    }
    // The fallback needs a list of exactly one entry, as with more the choice would be a guess.
    // Empty entries count too: a list of "" and "a.kicad_pro" has size 2 and ends in no_match.
    if (project.empty() && projects.size() == 1 && !projects[0].empty()) {
        project = projects[0];
        report += "(stem did not match; only one project open, using it)\n\n";
    }
    if (project.empty()) {
        report += "Could not match '" + schematic_file_name + "' to an open project.\n";
        report += "The user would be asked to pick the project here.";
        result.outcome = ProjectOutcome::no_match;
        return result;
    }

    return resolved_project(project, report);
}

ProjectResolution resolved_project(const std::string& project_file, std::string& report) {
    ProjectResolution result;
    result.outcome = ProjectOutcome::resolved;
    result.project_file = project_file;
    result.project_folder = parent_folder(project_file);
    report += "RESOLVED\n";
    report += "  .kicad_pro : " + result.project_file + "\n";
    report += "  project dir: " + result.project_folder + "\n\n";
    return result;
}

ProjectResolution resolve_project(const std::string& schematic_file_name, std::string& report) {
    const std::string version = kicad_data_version();
    const std::string path = kicad_settings_path(version);
    std::optional<std::string> text;
    std::string bytes;
    // An empty path or a failed read leaves `text` without a value, which resolve_project_from
    // reports as settings_unreadable.
    if (!path.empty() && read_whole_file(wide_path(path), bytes)) {
        text = std::move(bytes);
    }
    return resolve_project_from(schematic_file_name, version, path, text, report);
}
