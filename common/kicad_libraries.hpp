// Where the libraries that KiCad ships (nng.dll, zlib1.dll) are looked for on
// Windows, where they are not part of the system.
#pragma once
#include <string>
#include <vector>

// True when the file name of `image_path` is one of the KiCad programs that
// start plugins: kicad.exe, eeschema.exe or kicad-cli.exe, A-Z folded.
bool is_kicad_program(const std::string& image_path);

// What to load `file_name` as (UTF-8), in the order to try them: the plain
// name, which the system looks for beside this program, in its own folders
// and on PATH (never in the current folder, see
// keep_current_folder_out_of_library_search); the full path beside this
// program, for a folder past the path length limit, which the system's
// search may not take; the path beside the program that started this one, when that
// is a KiCad program and its folder holds the file; the path in KiCad 10.0's
// default bin folder.
std::vector<std::string> kicad_library_paths(const std::string& file_name);
