// The Linux program's graphical session, through GTK 3: whether there is one,
// its message box and the settings dialog as a window. Linux only: the
// GTK code is a module loaded on first use (desktop_module.hpp); the Windows
// program has its own boxes and window.
#pragma once
#include <string>

#include "settings/box_kind.hpp"
#include "settings/message_catalog.hpp"

enum class BoxButtons { ok, ok_cancel };

// True when GTK opened the display (X11 or Wayland). Tried once per process,
// and only when DISPLAY or WAYLAND_DISPLAY is set, so a run without a session
// never loads GTK. A module that cannot be loaded counts as no session.
bool desktop_session();

// A modal GTK message dialog captioned "Brivanel"; returns once it is
// closed. True when OK was chosen (Return or the OK button); Escape, Cancel
// and the close button give false. Needs desktop_session().
bool desktop_message_box(const std::string& text, BoxKind kind, BoxButtons buttons);

// The settings dialog as a GTK window, with the contract of
// show_settings_dialog. Needs desktop_session().
bool show_dialog_window(const MessageCatalog& catalog, const std::string& cda_url,
                        const std::string& learn_url, const std::string& title_argument,
                        std::string& email);

// What the progress window of an upload asks each time it looks.
enum class ProgressState { sending, waiting, finished };

// A window with a caption, a line of text, a progress bar and Cancel. Plain
// callbacks, so the module needs nothing of the upload: `poll` gives the
// state and, while sending, the fraction sent (0 to 1); `cancel_pressed`
// runs on Cancel (or the close button). The window stays until `poll` says
// finished.
struct ProgressWindow {
    std::string caption;
    std::string sending_text;
    std::string waiting_text;
    std::string cancel_text;
    bool right_to_left = false;
    void* context = nullptr;  // handed to both callbacks
    ProgressState (*poll)(void* context, double& fraction) = nullptr;
    void (*cancel_pressed)(void* context) = nullptr;
};

// Shows the window until `poll` says finished. Needs desktop_session().
void show_progress_window(const ProgressWindow& window);
