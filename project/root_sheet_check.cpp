#include "project/root_sheet_check.hpp"

#include <utility>
#include <vector>

#include "common/files.hpp"
#include "common/text.hpp"

namespace {

constexpr const char* schematic_suffix = ".kicad_sch";

// The root a path starts from ("/", "C:", "\\server"), and where its
// relative part begins; an empty root for a relative path. False for a form
// that is neither (a drive without a separator, a stray ':').
bool split_root(const std::string& path, PathStyle style, std::string& root, std::size_t& rest) {
    root.clear();
    rest = 0;
    if (style == PathStyle::posix) {
        if (!path.empty() && path[0] == '/') {
            root = "/";
            rest = 1;
        }
        return true;
    }
    const std::size_t colon = path.find(':');
    if (path.size() >= 3 && starts_with_drive(path) && is_path_separator(path[2], style)) {
        root = path.substr(0, 2);
        rest = 3;
        // Only the drive's colon: any other names a stream of a file.
        return path.find(':', 2) == std::string::npos;
    }
    if (colon != std::string::npos)
        return false;
    if (path.size() >= 2 && is_path_separator(path[0], style) &&
        is_path_separator(path[1], style)) {
        root = "\\\\";
        rest = 2;
    } else if (!path.empty() && is_path_separator(path[0], style)) {
        root = "\\";
        rest = 1;
    }
    return true;
}

// The parts of a path after its root, with "." and empty parts dropped and
// each ".." taking away the part before it. False when a ".." would climb
// above the root.
bool resolved_parts(const std::string& path, std::size_t from, PathStyle style,
                    std::vector<std::string>& parts) {
    for (std::string& part : split_path(path.substr(from), style)) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (parts.empty())
                return false;
            parts.pop_back();
            continue;
        }
        parts.push_back(folds_ascii_case(style) ? ascii_lower(part) : std::move(part));
    }
    return true;
}

}  // namespace

bool root_sheet_in_folder(const std::string& root_sheet, const std::string& project_folder,
                          PathStyle style) {
    const std::size_t suffix = std::char_traits<char>::length(schematic_suffix);
    if (root_sheet.find('\0') != std::string::npos ||
        !ends_with_ascii_folded(root_sheet, schematic_suffix))
        return false;
    // A name that is only the suffix names no sheet.
    if (root_sheet.size() == suffix ||
        is_path_separator(root_sheet[root_sheet.size() - suffix - 1], style))
        return false;

    std::string folder_root;
    std::size_t folder_rest = 0;
    std::vector<std::string> folder;
    if (!split_root(project_folder, style, folder_root, folder_rest) || folder_root.empty() ||
        !resolved_parts(project_folder, folder_rest, style, folder))
        return false;

    std::string root;
    std::size_t rest = 0;
    if (!split_root(root_sheet, style, root, rest))
        return false;
    std::vector<std::string> sheet;
    if (root.empty()) {
        // Relative: read from the project folder, and never above it (a
        // ".." may only take back a part of its own).
        root = folder_root;
        sheet = folder;
        std::vector<std::string> own;
        if (!resolved_parts(root_sheet, 0, style, own))
            return false;
        sheet.insert(sheet.end(), own.begin(), own.end());
    } else if (!resolved_parts(root_sheet, rest, style, sheet)) {
        return false;
    }

    if ((folds_ascii_case(style) ? ascii_lower(root) : root) !=
        (folds_ascii_case(style) ? ascii_lower(folder_root) : folder_root))
        return false;
    if (sheet.size() <= folder.size())
        return false;
    for (std::size_t i = 0; i < folder.size(); ++i) {
        if (sheet[i] != folder[i])
            return false;
    }
    return true;
}

bool root_sheet_in_project(const std::string& root_sheet, const std::string& project_folder) {
    // A folder without an absolute form is compared as it is given.
    const std::u16string folder = wide_path(project_folder);
    std::u16string absolute;
    if (!absolute_path(folder, absolute))
        absolute = folder;
    return root_sheet_in_folder(root_sheet, path_text(absolute), native_path_style);
}
