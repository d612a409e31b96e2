/*
 * Reads the project folder and root sheet from the command line, has stage_archive append to the
 * report, then logs the verdict ahead of it; the exit code is 0 only when the archive was written.
 */
#include "collect/collect_mode.hpp"

#include <string>
#include <vector>

#include "collect/archive_staging.hpp"
#include "common/command_line.hpp"
#include "common/paths.hpp"
#include "common/run_log.hpp"

int run_collect_mode() {
    std::vector<std::string> args;
    if (!command_line_args(args) || args.size() < 4) {
        log_outcome("--collect needs <project_dir> <root_sheet_filename>");
        return 1;
    }
    // These two indices exist only because fewer than four arguments returned above.
    const std::string& project_folder = args[2];
    const std::string& root_sheet = args[3];

    std::string report = "--collect " + project_folder + "  root=" + root_sheet + "\n\n";
    // Sheets that could not be read are only reported here, in the summary.
    WalkNotes notes;
    bool staged = stage_archive(project_folder, root_sheet, file_stem(root_sheet), report, notes);
    log_outcome(std::string(staged ? "COLLECT OK\r\n" : "COLLECT FAILED\r\n") + report +
                "\r\n----");
    return staged ? 0 : 1;
}
