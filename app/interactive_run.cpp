#include "app/box_texts.hpp"
#include "app/question_box.hpp"
#include "app/result_report.hpp"
#include "app/run_main.hpp"
#include "collect/archive_staging.hpp"
#include "common/env.hpp"
#include "common/paths.hpp"
#include "common/run_log.hpp"
#include "kicad_ipc/ipc_texts.hpp"
#include "kicad_ipc/open_schematic.hpp"
#include "project/project_resolution.hpp"
#include "project/root_sheet_check.hpp"
#include "settings/message_catalog.hpp"
#include "upload/submission.hpp"

namespace {

// Ends the run before anything is sent when a question was not answered
// with its `proceed` or could not be shown (nobody agreed then either).
bool agreed(const Question& question, std::string& report) {
    const QuestionAnswer answer = ask_question(question);
    if (answer == QuestionAnswer::proceed)
        return true;
    if (answer == QuestionAnswer::not_shown)
        report += "\nthe question could not be shown";
    report += "\nCancelled - nothing was sent.\n";
    return false;
}

}  // namespace

int run_interactive() {
    std::string report;
    log_line("started");
    std::string socket_url = get_env("KICAD_API_SOCKET");
    std::string token = get_env("KICAD_API_TOKEN");
    if (socket_url.empty()) {
        CatalogueMessage disabled = api_disabled_message();
        report_result(disabled.text, BoxKind::error, disabled.right_to_left);
        return 1;
    }

    OpenSchematic schematic = learn_open_schematic(socket_url, token);
    report += schematic.report;
    if (!schematic.ok) {
        // What KiCad answered, then why the run ends: a connection failure,
        // where KiCad answered nothing, shows its one line alone.
        report_result(report + schematic.error, BoxKind::error);
        return 1;
    }

    // A project KiCad named needs no matching in kicad.json.
    ProjectResolution project = schematic.project_file.empty()
                                    ? resolve_project(schematic.file_name, report)
                                    : resolved_project(schematic.project_file, report);
    if (project.outcome == ProjectOutcome::settings_unreadable) {
        report_result(report, BoxKind::error);
        return 1;
    }
    if (project.outcome == ProjectOutcome::no_match) {
        report_result(report, BoxKind::warning);
        return 1;
    }
    // The walk starts by reading this file: only a schematic of the project
    // is read, whatever name reached us over the socket.
    if (!root_sheet_in_project(schematic.root_sheet, project.project_folder)) {
        report += std::string(text_no_schematic) + "\n  " + root_sheet_outside_project_text +
                  "\n  " + schematic.root_sheet;
        report_result(report, BoxKind::error);
        return 1;
    }

    WalkNotes notes;
    if (!stage_archive(project.project_folder, schematic.root_sheet,
                       file_stem(project.project_file), report, notes)) {
        report_result(report, BoxKind::error);
        return 1;
    }
    // What is sent may not be what the user sees in KiCad: unsaved changes,
    // things left out, sheets from outside the project folder that the
    // consent did not speak of. The user decides, in that order.
    const bool unsaved = !notes.unsaved.empty();
    const bool left_out = leaves_something_out(notes);
    if (unsaved || left_out || !notes.outside.empty()) {
        const MessageCatalog catalog = box_catalogue();
        const std::string& folder = project.project_folder;
        const bool go_on =
            (!unsaved ||
             agreed(unsaved_changes_question(catalog, notes.unsaved, folder), report)) &&
            (!left_out || agreed(left_out_question(catalog, notes, folder), report)) &&
            (notes.outside.empty() ||
             agreed(outside_sheets_question(catalog, notes.outside, folder), report));
        if (!go_on) {
            report_result(report, BoxKind::information);
            return 0;
        }
    }

    const std::string unopened_page = submit_archive(staged_archive_path, report);
    if (!unopened_page.empty())
        report_unopened_page(unopened_page);
    report_result(report, BoxKind::information);
    return 0;
}
