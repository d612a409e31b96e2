// What the interactive run learns from KiCad: the open schematic, saved.
#pragma once
#include <string>

struct OpenSchematic {
    bool ok = false;
    std::string file_name;     // as KiCad reports it, when ok; empty when KiCad named the project
    std::string root_sheet;    // the sheet to walk from, when ok: the file name, else the project's
    std::string project_file;  // when ok and KiCad named the project instead of the file
    std::string failure_text;  // the one line to show for a connection or transport failure
};

// Connects to `socket_url`, asks which schematic is open, has KiCad save it
// and closes the socket. The save outcome and the open schematic (or the
// project KiCad names instead) go into `report`. When KiCad answers but
// names neither, ok is false, failure_text is empty and `report` ends with
// the no-schematic text.
OpenSchematic learn_open_schematic(const std::string& socket_url, const std::string& token,
                                   std::string& report);

// The files of a project KiCad names by its name and path: the project file
// is the path when it ends in .kicad_pro, else <path>/<name>.kicad_pro; the
// root sheet is <name>.kicad_sch, the name defaulting to the project file's
// stem. False when the path is empty, or when neither gives a name.
bool named_project_files(const std::string& name, const std::string& path,
                         std::string& project_file, std::string& root_sheet);
