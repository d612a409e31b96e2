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
inline constexpr const char* working_folder_not_private_text = "the working folder is not private:";

// Walks the sheets, appends the summary and the outcome to `report`, and
// writes <working folder>/<base_name>.zip. True when the archive was written;
// `notes` then tells what the walk met besides the archived files (the
// sheets outside the project, those that could not be read, ...), as listed
// in the summary.
bool stage_archive(const std::string& project_folder, const std::string& root_sheet,
                   const std::string& base_name, std::string& report, WalkNotes& notes);

// How many paths a listing shows before it counts the rest.
inline constexpr std::size_t listed_paths = 4;

// The first listed_paths of `paths`, each on a line of its own after four
// spaces, with control bytes shown as '?' so a path cannot forge a line.
std::string path_lines(const std::vector<std::string>& paths);

// The user's temporary folder: TEMP, else TMP on Windows; TMPDIR, else /tmp
// on Linux.
std::u16string temporary_folder();

// The folder `name` in `base`, without doubling a separator `base` ends in.
std::u16string folder_below(std::u16string base, const std::u16string& name);

// The working folder: %TEMP%\brivanel on Windows, which is the user's own.
// On Linux $XDG_RUNTIME_DIR/brivanel when that variable names an existing
// folder of this user, else ${TMPDIR:-/tmp}/brivanel-<uid>.
std::u16string working_folder();

// Creates the working folder when it is missing (on Linux with mode 0700).
// On Linux, when something not ours holds the name (another user's folder,
// a link, a file), `folder` is replaced by a fresh private folder beside it,
// "<folder>-XXXXXX", for this run. False, with the failure text and the path
// in `error`, when the folder there is ours but open to others, or when no
// private folder could be made in its place. A folder that cannot be made
// at all shows up later as an archive that cannot be created.
bool prepare_working_folder(std::u16string& folder, std::string& error);
