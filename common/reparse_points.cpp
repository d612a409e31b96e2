#include "common/reparse_points.hpp"

#include <cstddef>

ReparseKind reparse_kind(std::uint32_t attributes, std::uint32_t tag) {
    if ((attributes & reparse_point_attribute) == 0)
        return ReparseKind::none;
    return (tag & name_surrogate_bit) != 0 ? ReparseKind::link : ReparseKind::filtered;
}

std::vector<std::u16string> folders_entered(const std::u16string& from_folder,
                                            const std::u16string& path, PathStyle style) {
    const std::vector<std::u16string> from = split_path(from_folder, style);
    std::vector<std::u16string> parts = split_path(path, style);
    // A trailing separator of the folder adds an empty part that joins nothing.
    std::size_t from_size = from.size();
    while (from_size > 0 && from[from_size - 1].empty())
        --from_size;
    if (parts.empty())
        return {};
    parts.pop_back();  // the file itself
    std::size_t common = 0;
    while (common < from_size && common < parts.size() &&
           same_path_text(from[common], parts[common], style))
        ++common;
    std::vector<std::u16string> folders;
    std::u16string folder;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        folder += (i == 0 ? u"" : std::u16string(1, static_cast<char16_t>(separator_of(style)))) +
                  parts[i];
        // A drive or the empty parts of a root are no folder a name leads into.
        const bool drive = i == 0 && style == PathStyle::windows && parts[i].size() == 2 &&
                           starts_with_drive(parts[i]);
        if (i >= common && !parts[i].empty() && !drive)
            folders.push_back(folder);
    }
    return folders;
}
