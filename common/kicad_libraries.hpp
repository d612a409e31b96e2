// Where the libraries that KiCad ships (nng.dll, zlib1.dll) are looked for on
// Windows, where they are not part of the system.
#pragma once
#include <string>
#include <vector>

// True when the file name of `image_path` is one of the KiCad programs that
// start plugins: kicad.exe, eeschema.exe or kicad-cli.exe, A-Z folded.
bool is_kicad_program(const std::string& image_path);

// UTF-8 paths of `file_name`, in the order to try them: beside this program;
// beside the program that started it, when that is a KiCad program and its
// folder holds the file; in KiCad 10.0's default bin folder.
std::vector<std::string> kicad_library_paths(const std::string& file_name);
