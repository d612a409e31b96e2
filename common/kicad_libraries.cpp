#include "common/kicad_libraries.hpp"

#include "common/paths.hpp"
#include "common/text.hpp"

bool is_kicad_program(const std::string& image_path) {
    const std::string name = ascii_lower(file_name_of(image_path));
    return name == "kicad.exe" || name == "eeschema.exe" || name == "kicad-cli.exe";
}

std::vector<std::string> path_library_candidates(const std::string& path_value,
                                                 const std::string& file_name) {
    std::vector<std::string> paths;
    for (std::string folder : split(path_value, ';')) {
        if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"')
            folder = folder.substr(1, folder.size() - 2);
        // Absolute: a drive and its root ("C:\x"), or a share ("\\host\s").
        const bool rooted_drive = starts_with_drive(folder) && folder.size() >= 3 &&
                                  is_path_separator(folder[2], PathStyle::windows);
        const bool share = folder.size() >= 2 && is_path_separator(folder[0], PathStyle::windows) &&
                           is_path_separator(folder[1], PathStyle::windows);
        if (!rooted_drive && !share)
            continue;
        while (!folder.empty() && is_path_separator(folder.back(), PathStyle::windows))
            folder.pop_back();
        if (folder.size() < 2)
            continue;
        paths.push_back(folder + "\\" + file_name);
    }
    return paths;
}
