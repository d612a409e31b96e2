/*
 * Compares only the lower-cased last path component, so neither folder nor letter case matters.
 */
#include "common/kicad_libraries.hpp"

#include "common/paths.hpp"
#include "common/text.hpp"

bool is_kicad_program(const std::string& image_path) {
    const std::string name = ascii_lower(file_name_of(image_path));
    return name == "kicad.exe" || name == "eeschema.exe" || name == "kicad-cli.exe";
}
