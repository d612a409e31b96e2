/*
 * Infers the version by climbing from the executable's path until a folder name looks like one.
 */
#include "project/kicad_data_version.hpp"

#include "common/files.hpp"
#include "common/paths.hpp"

namespace {

bool is_version_name(const std::string& name) {
    bool has_dot = false;
    for (char c : name) {
        if (c == '.') {
            has_dot = true;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    // "10.0" passes; "10" and an empty name do not, for want of a dot.
    return has_dot;
}

}  // namespace

std::string data_version_of_path(const std::string& executable) {
    // Every parent_folder step is strictly shorter, so the walk ends.
    std::string path = executable;
    while (true) {
        // Stepping up before testing keeps the executable's own file name out: "/opt/10.0/bin/app"
        // tests "bin", then returns "10.0".
        path = parent_folder(path);
        if (path.empty()) {
            return "";
        }
        const std::string name = file_name_of(path);
        if (is_version_name(name)) {
            return name;
        }
    }
}

std::string kicad_data_version() {
    const std::string executable = executable_path();
    if (executable.empty()) {
        return "";
    }
    return data_version_of_path(executable);
}
