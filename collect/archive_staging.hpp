// Turns a project into an archive ready for upload, in the working folder
// under the user's temporary folder.
#pragma once
#include <string>

// The archive of the last successful staging; empty until then, never cleared.
extern std::u16string staged_archive_path;

// Walks the sheets, appends the summary and the outcome to `report`, and
// writes <temp>/brivanel/<base_name>.zip. True when the archive was written.
bool stage_archive(const std::string& project_folder, const std::string& root_sheet,
                   const std::string& base_name, std::string& report);

// The user's temporary folder: TEMP, else TMP on Windows; TMPDIR, else /tmp
// on Linux.
std::u16string temporary_folder();

// The working folder under the temporary folder.
std::u16string working_folder();
