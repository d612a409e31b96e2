/*
 * Runs one upload from the command line: it checks the arguments, loads the configuration, calls
 * stage_upload and logs one outcome. Each step that fails logs its reason and ends the run with 1.
 */
#include "upload/stage_mode.hpp"

#include <string>
#include <vector>

#include "common/command_line.hpp"
#include "common/paths.hpp"
#include "common/run_log.hpp"
#include "common/tool_config.hpp"
#include "settings/message_catalog.hpp"
#include "upload/stage_upload.hpp"

int run_stage_mode() {
    std::vector<std::string> args;
    // The archive's path is read from args[2] below, so fewer than three entries must stop here.
    if (!command_line_args(args) || args.size() < 3) {
        log_outcome("--stage needs <path_to_zip>");
        return 1;
    }
    const std::u16string archive_path = wide_path(args[2]);

    const ToolConfig config = load_tool_config();
    if (!config.ok) {
        log_outcome("STAGE CONFIG ERROR: " + config.error);
        return 1;
    }
    const std::string file_name = path_text(file_name_of(archive_path));
    const std::string lang = choose_language(config.lang);

    std::string url;
    std::string error;
    // The empty e-mail leaves that part out of the body, and nullptr means no progress is kept, so
    // nothing can cancel this upload.
    if (!stage_upload(config, archive_path, file_name, "", lang, nullptr, url, error)) {
        log_outcome("STAGE FAILED: " + error);
        return 1;
    }
    log_outcome("STAGE OK\r\n  " + file_name + "\r\n  " + url);
    return 0;
}
