/*
 * Builds the indented path lines of a question: each path is cut to its part below the project
 * folder, then shortened, and a count of the unlisted ones closes the text.
 */
#include "app/question_list.hpp"

#include "collect/archive_staging.hpp"
#include "common/text.hpp"

std::string path_in_project(const std::string& path, const std::string& project_folder,
                            PathStyle style) {
    std::string folder = project_folder;
    while (!folder.empty() && is_path_separator(folder.back(), style))
        folder.pop_back();
    // A separator must follow the folder's name: for folder /p/amp, /p/amp2/a has '2' there and
    // stays whole. The size test keeps that index in range.
    if (folder.empty() || path.size() <= folder.size() + 1 ||
        !is_path_separator(path[folder.size()], style))
        return path;
    const std::string start = path.substr(0, folder.size());
    const bool same =
        folds_ascii_case(style) ? ascii_lower(start) == ascii_lower(folder) : start == folder;
    return same ? path.substr(folder.size() + 1) : path;
}

std::string question_path_list(const MessageCatalog& catalog, const std::vector<std::string>& paths,
                               const std::string& project_folder, std::size_t total,
                               PathStyle style) {
    std::vector<std::string> shown;
    for (std::size_t i = 0; i < paths.size() && i < listed_paths; ++i) {
        shown.push_back(shorten_in_middle(path_in_project(paths[i], project_folder, style),
                                          question_path_limit));
    }
    // path_lines turns control bytes into '?', so no path breaks its line.
    std::string text = path_lines(shown);
    // Testing `total` also keeps the unsigned subtraction from wrapping.
    if (total > listed_paths) {
        text += "    " +
                substitute_arg(lookup_text(catalog, "more_sheets"),
                               format_unsigned(total - listed_paths)) +
                "\n";
    }
    return text;
}
