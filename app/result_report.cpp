/*
 * Records how a run ended in the log and decides whether the user also sees a box: errors and
 * warnings are shown, information only when verbose is set.
 */
#include "app/result_report.hpp"

#include <cstdio>

#include "app/box_texts.hpp"
#include "app/message_box.hpp"
#include "common/run_log.hpp"

bool verbose = false;

void report_result(const std::string& text, BoxKind kind, bool right_to_left) {
    log_line("RESULT:\r\n" + text + "\r\n----");
    if (kind != BoxKind::information || verbose)
        show_message_box(text, kind, right_to_left);
}

void report_unopened_page(const std::string& url) {
    log_diagnostic("browser not started - page address put on the clipboard");
    CatalogueMessage box = browser_failed_message(box_catalogue(), url);
    // Goes to the box directly, because report_result would hold back an information text in a run
    // without --verbose.
    show_message_box(box.text, BoxKind::information, box.right_to_left);
}

std::string crash_text(std::uint32_t code) {
    char text[64];
    // The code is padded to eight digits, so the text has 43 characters and fits the buffer.
    std::snprintf(text, sizeof text, "lumo CRASHED with exception code 0x%08X", code);
    return text;
}

void crash_report(std::uint32_t code) {
    std::string text = crash_text(code);
    log_line(text);
    show_message_box(text, BoxKind::error);
}
