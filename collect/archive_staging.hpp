// Turns a project into an archive ready for upload, in the working folder
// under the user's temporary folder.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "collect/sheet_walk.hpp"

// The archive of the last successful staging; empty until then, never cleared.
extern std::u16string staged_archive_path;

// Failure texts of staging, after "zip failed: "; the path follows on the
// next line.
inline constexpr const char* root_sheet_unreadable_text = "the root sheet could not be read:";
inline constexpr const char* root_sheet_not_kicad_text = "the root sheet is not a KiCad schematic:";
inline constexpr const char* kicad5_project_text =
    "the project is in the KiCad 5 format. Open it in KiCad 6 or later and save it, then press "
    "the button again:";

// Walks the sheets, appends the summary and the outcome to `report`, and
// writes <working folder>/<base_name>.zip. True when the archive was written;
// `notes` then tells what the walk met besides the archived files (the
// sheets outside the project, those that could not be read, those KiCad
// holds unsaved changes of, ...), as listed in the summary.
bool stage_archive(const std::string& project_folder, const std::string& root_sheet,
                   const std::string& base_name, std::string& report, WalkNotes& notes);

// How many paths a listing shows before it counts the rest.
inline constexpr std::size_t listed_paths = 4;

// The first listed_paths of `paths`, each on a line of its own after four
// spaces, with control bytes shown as '?' so a path cannot forge a line.
std::string path_lines(const NoteList& paths);
