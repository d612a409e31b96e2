#include "app/result_report.hpp"
#include "app/run_main.hpp"
#include "collect/archive_staging.hpp"
#include "common/env.hpp"
#include "common/paths.hpp"
#include "common/run_log.hpp"
#include "kicad_ipc/open_schematic.hpp"
#include "project/project_resolution.hpp"
#include "settings/message_catalog.hpp"
#include "upload/submission.hpp"

int run_interactive() {
    std::string report;
    log_line("started");
    std::string socket_url = get_env("KICAD_API_SOCKET");
    std::string token = get_env("KICAD_API_TOKEN");
    if (socket_url.empty()) {
        report_result(api_disabled_text(), icon_error);
        return 1;
    }

    OpenSchematic schematic = learn_open_schematic(socket_url, token, report);
    if (!schematic.ok) {
        // Connection failures show their one line; a missing schematic shows
        // what KiCad said.
        report_result(schematic.failure_text.empty() ? report : schematic.failure_text, icon_error);
        return 1;
    }

    ProjectResolution project = resolve_project(schematic.file_name, report);
    if (project.outcome == ProjectOutcome::settings_unreadable) {
        report_result(report, icon_error);
        return 1;
    }
    if (project.outcome == ProjectOutcome::no_match) {
        report_result(report, icon_warning);
        return 1;
    }

    if (!stage_archive(project.project_folder, schematic.file_name, file_stem(project.project_file),
                       report)) {
        report_result(report, icon_error);
        return 1;
    }

    submit_archive(staged_archive_path, report);
    report_result(report, icon_information);
    return 0;
}
