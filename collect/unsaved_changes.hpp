// Whether KiCad holds changes of a sheet that are not saved in its file.
// KiCad does not save on request, so an archive of the files holds what was
// last saved; KiCad 10 keeps the editor's state in the project's local
// history, KiCad 9 in an autosave file beside the sheet.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "collect/sheet_walk.hpp"

// The entry names of the sheets among `files` with unsaved changes, in list
// order: "<project folder>/.history/<entry name>" is newer than the sheet
// and differs from it, or "_autosave-<name>" beside the sheet is newer than
// it. Each of these is read only when it is a regular file that no link
// leads to, and never archived.
std::vector<std::string> sheets_with_unsaved_changes(const std::string& project_folder,
                                                     const std::vector<SubmitFile>& files);

// The time the file at `path` was last written, in the system's own units
// (only compared with another such time). False when it is unknown.
bool last_write_time(const std::u16string& path, std::int64_t& when);
