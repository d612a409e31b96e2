// What the interactive run learns from KiCad: the open schematic, saved.
#pragma once
#include <string>

struct OpenSchematic {
    bool ok = false;
    std::string file_name;     // as KiCad reports it, when ok
    std::string failure_text;  // the one line to show for a connection or transport failure
};

// Connects to `socket_url`, asks which schematic is open, has KiCad save it
// and closes the socket. The save outcome and the open schematic go into
// `report`. When KiCad answers but names no schematic, ok is false,
// failure_text is empty and `report` ends with the no-schematic text.
OpenSchematic learn_open_schematic(const std::string& socket_url, const std::string& token,
                                   std::string& report);
