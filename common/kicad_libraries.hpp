// Where the libraries that KiCad ships (nng.dll, zlib1.dll) are looked for on
// Windows, where they are not part of the system.
#pragma once
#include <string>
#include <vector>

// True when the file name of `image_path` is one of the KiCad programs that
// start plugins: kicad.exe, eeschema.exe or kicad-cli.exe, A-Z folded.
bool is_kicad_program(const std::string& image_path);

// The full paths `file_name` would have in the folders of a PATH value
// (UTF-8, elements separated by ';', each perhaps in double quotes), in
// PATH's order. An empty element and a relative one ("bin", ".", "\\x",
// "C:x") stand for the current folder or a place below it, which a project
// decides: they are skipped.
std::vector<std::string> path_library_candidates(const std::string& path_value,
                                                 const std::string& file_name);

// What to load `file_name` as (UTF-8), in the order to try them: the plain
// name, which the system looks for beside this program and in its own
// folders only; the full path in each absolute folder of PATH that holds
// the file (path_library_candidates: never the current folder, whatever
// PATH holds); the full path beside this program, for a folder past the path length limit, which
// the system's search may not take; the path beside the program that started this one, when that is
// a KiCad program and its folder holds the file; the path in KiCad 10.0's default bin folder.
std::vector<std::string> kicad_library_paths(const std::string& file_name);
