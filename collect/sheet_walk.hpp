// The sheet hierarchy walk: from a project's root sheet through every sheet
// it names, then the project files of the folder, as the list to archive.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

struct SubmitFile {
    std::u16string source_path;  // absolute, in the letter case it was resolved in
    std::string archive_name;    // UTF-8, forward slashes, no leading separator
};

// Every readable sheet reachable from `root_sheet` (relative to
// `project_folder`), in visiting order, then the .kicad_pro and .kicad_dru
// files directly in the folder. Sheets outside the folder are appended to
// `outside` as UTF-8 absolute paths. Unreadable files are left out silently.
std::vector<SubmitFile> walk_sheet_hierarchy(const std::string& project_folder,
                                             const std::string& root_sheet,
                                             std::vector<std::string>& outside);

// The key under which two paths name the same file: A-Z folded to a-z where
// the file system ignores case, the path unchanged where it does not.
std::u16string fold_case(const std::u16string& path);

// Reads the double-quoted value after `offset`: false when a ')' or a line
// feed comes before the first '"', or the text ends first. Backslash escapes
// the next byte; a missing closing quote runs to the end of the text.
bool read_quoted_value(const std::string& text, std::size_t offset, std::string& value);

// The entry name of `path`: relative to the folder whose key plus one
// separator is `project_prefix`, else its bare file name, in which case the
// path is appended to `outside`.
std::string archive_name_for(const std::u16string& path, const std::u16string& project_prefix,
                             std::vector<std::string>& outside);
