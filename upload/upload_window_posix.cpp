// The upload's progress on Linux: the GTK window in a graphical session,
// else one line on standard error when that is a terminal, else nothing.
#include <unistd.h>

#include <string>

#include "common/files.hpp"
#include "common/run_log.hpp"
#include "common/text.hpp"
#include "settings/desktop.hpp"
#include "upload/upload_window.hpp"

namespace {

// What the window or the line follows; the turn to waiting is noted once
// among the diagnostics, so a verbose run log shows what was on screen.
struct Watch {
    const UploadWindowTexts* texts = nullptr;
    UploadProgress* progress = nullptr;
    bool noted_waiting = false;
};

ProgressState poll(void* context, ProgressView& shown) {
    auto* watch = static_cast<Watch*>(context);
    const UploadView view = upload_window_view(*watch->texts, *watch->progress);
    if (view.finished)
        return ProgressState::finished;
    shown.fraction = view.fraction;
    shown.amount = view.amount;
    if (view.waiting) {
        if (!watch->noted_waiting) {
            watch->noted_waiting = true;
            log_diagnostic("upload window: waiting for the reply");
        }
        return ProgressState::waiting;
    }
    return ProgressState::sending;
}

void cancel_pressed(void* context) {
    cancel_upload(*static_cast<Watch*>(context)->progress);
}

// The line rewritten in place ("\r") every tenth of a second, with the
// amounts while sending, and ended with a newline when the upload is.
void show_terminal_line(const UploadWindowTexts& texts, Watch& watch) {
    std::string shown;
    for (;;) {
        ProgressView view;
        const ProgressState state = poll(&watch, view);
        if (state == ProgressState::finished)
            break;
        std::string line =
            (state == ProgressState::waiting ? texts.waiting : texts.sending) + " " + view.amount;
        if (line != shown) {
            // Spaces over the rest of a longer line shown before.
            std::string padded = line;
            if (shown.size() > line.size())
                padded.append(shown.size() - line.size(), ' ');
            write_all(STDERR_FILENO, "\r" + padded);
            shown = line;
        }
        wait_for_upload(*watch.progress, std::chrono::milliseconds(100));
    }
    if (!shown.empty())
        write_all(STDERR_FILENO, "\n");
}

}  // namespace

void show_upload_window(const UploadWindowTexts& texts, UploadProgress& progress) {
    Watch watch{&texts, &progress};
    if (desktop_session()) {
        log_diagnostic("upload window: " + texts.sending);
        ProgressWindow window;
        window.caption = texts.caption;
        window.sending_text = texts.sending;
        window.waiting_text = texts.waiting;
        window.cancel_text = texts.cancel;
        window.file_name = texts.file_name;
        window.right_to_left = texts.right_to_left;
        window.context = &watch;
        window.poll = poll;
        window.cancel_pressed = cancel_pressed;
        show_progress_window(window);
    } else if (isatty(STDERR_FILENO) == 1) {
        log_diagnostic("upload progress line: " + texts.sending);
        show_terminal_line(texts, watch);
    } else {
        wait_until_finished(progress);
    }
}
