// Stages an archive as collect mode does, in a program that imports nothing
// but the C runtime and kernel32: collect_probe <project_dir> <root_sheet>
// <base_name> prints the report and exits 0 when the archive was written.
// Under Wine 8 user32.dll imports Wine's own zlib1.dll, so in lumo.exe that
// copy is always loaded and answers LoadLibraryA("zlib1.dll"); only a program
// without user32 shows how lumo finds zlib on a Windows machine that has none.
// It searches for libraries as lumo.exe does from its first line on, and
// logs where they came from as lumo.exe does with --verbose.
#include <cstdio>
#include <string>
#include <vector>

#include "collect/archive_staging.hpp"
#include "common/dynamic_library.hpp"
#include "common/run_log.hpp"

int main(int argc, char** argv) {
    keep_current_folder_out_of_library_search();
    if (argc < 4) {
        std::fputs("usage: collect_probe <project_dir> <root_sheet> <base_name>\n", stderr);
        return 2;
    }
    // The arguments arrive in the system code page, which equals UTF-8 only
    // for ASCII: the tests pass ASCII only (the wide command-line splitter is
    // in shell32, which would bring user32 in).
    std::string report;
    WalkNotes notes;
    bool staged = stage_archive(argv[1], argv[2], argv[3], report, notes);
    std::fwrite(report.data(), 1, report.size(), stdout);
    // Where the libraries came from, for the tests, as lumo --verbose writes it.
    end_diagnostics(true);
    return staged ? 0 : 1;
}
