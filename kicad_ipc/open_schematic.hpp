// What the interactive run learns from KiCad: the open schematic, saved.
#pragma once
#include <string>

struct OpenSchematic {
    bool ok = false;
    std::string file_name;     // as KiCad reports it, when ok; empty when KiCad named the project
    std::string root_sheet;    // the sheet to walk from, when ok: the file name, else the project's
    std::string project_file;  // when ok and KiCad named the project instead of the file
    std::string report;        // what KiCad answered: the save outcome, then what is open
    std::string error;         // when not ok: why the run cannot go on
};

// Connects to `socket_url`, asks which schematic is open, has KiCad save it
// and closes the socket. A connection or transport failure gives one line in
// `error` and no `report`. When KiCad answers but names neither a schematic
// nor a project, `report` holds its answer and `error` the status it gave
// and the no-schematic text.
OpenSchematic learn_open_schematic(const std::string& socket_url, const std::string& token);

// The files of a project KiCad names by its name and path: the project file
// is the path when it ends in .kicad_pro, else <path>/<name>.kicad_pro; the
// root sheet is <name>.kicad_sch, the name defaulting to the project file's
// stem. False when the path is empty, or when neither gives a name.
bool named_project_files(const std::string& name, const std::string& path,
                         std::string& project_file, std::string& root_sheet);
