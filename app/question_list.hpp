// The paths a question lists, written the way the user finds them in the
// project: one mechanism for every question that lists files.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "common/paths.hpp"
#include "settings/message_catalog.hpp"

// A listed path longer than this many code points is shortened in its
// middle, so that each takes one line of the box.
inline constexpr std::size_t question_path_limit = 60;

// `path` relative to `project_folder` when it lies inside it (its folders
// written as they are), else unchanged.
std::string path_in_project(const std::string& path, const std::string& project_folder,
                            PathStyle style = native_path_style);

// The first paths in the order given (the hierarchy's), one a line after
// four spaces, each relative to the project folder where it lies inside and
// shortened in the middle past question_path_limit, then the catalogue's
// "... and N more" for the rest of `total` (the paths given by default: a
// list may keep only its first entries).
std::string question_path_list(const MessageCatalog& catalog, const std::vector<std::string>& paths,
                               const std::string& project_folder, std::size_t total,
                               PathStyle style = native_path_style);
inline std::string question_path_list(const MessageCatalog& catalog,
                                      const std::vector<std::string>& paths,
                                      const std::string& project_folder,
                                      PathStyle style = native_path_style) {
    return question_path_list(catalog, paths, project_folder, paths.size(), style);
}
