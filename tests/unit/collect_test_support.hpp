// Fixtures for the collect tests: schematics that name sheets, and the real
// ZIP readers run over an archive.
#pragma once
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support.hpp"

namespace test_support {

// A schematic with one sheet block per name, written as KiCad 7 and later do.
inline std::string schematic_naming(const std::vector<std::string>& sheet_files,
                                    const std::string& key = "Sheetfile") {
    std::string text = "(kicad_sch (version 20231120) (generator \"eeschema\")\n";
    int n = 0;
    for (const std::string& file : sheet_files) {
        text += "  (sheet (at 10 10) (size 20 20)\n";
        text += "    (property \"Sheetname\" \"s" + std::to_string(n++) + "\" (at 10 9 0))\n";
        text += "    (property \"" + key + "\" \"" + file + "\" (at 10 31 0))\n  )\n";
    }
    return text + ")\n";
}

// stem1.kicad_sch, stem2.kicad_sch, ... up to `count`.
inline std::vector<std::string> numbered(const std::string& stem, std::size_t count) {
    std::vector<std::string> names;
    for (std::size_t i = 1; i <= count; ++i)
        names.push_back(stem + std::to_string(i) + ".kicad_sch");
    return names;
}

// Runs unzip -t, 7zz t, Python's zipfile, bsdtar and a check of every local
// header against its central entry. `expected` pairs each entry name, in
// archive order, with the file whose bytes it must hold. "" when all agree,
// else what the first reader to disagree said.
inline std::string readers_disagree(const fs::path& archive,
                                    const std::vector<std::pair<std::string, fs::path>>& expected) {
    fs::path manifest = archive;
    manifest += ".manifest";
    std::string items;
    for (const auto& [name, source] : expected) {
        items += name + '\0' + source.string() + '\0';
    }
    write_bytes(manifest, items);
    std::string command = "/usr/bin/python3 '" LUMO_SOURCE_DIR "/tests/tools/zip_check.py' '" +
                          archive.string() + "' '" + manifest.string() + "' 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return "could not start the ZIP readers";
    char buffer[4096];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, got);
    int status = pclose(pipe);
    fs::remove(manifest);
    if (status != 0 && output.empty())
        output = "zip_check.py failed to run";
    return status == 0 ? std::string() : output;
}

}  // namespace test_support
