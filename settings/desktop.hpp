// The Linux program's graphical session, through GTK 3: whether there is one,
// its message box and the settings dialog as a window. Linux only: the
// GTK code is a module loaded on first use (desktop_module.hpp); the Windows
// program has its own boxes and window.
#pragma once
#include <string>

#include "settings/box_kind.hpp"
#include "settings/message_catalog.hpp"

// True when GTK opened the display (X11 or Wayland). Tried once per process,
// and only when DISPLAY or WAYLAND_DISPLAY is set, so a run without a session
// never loads GTK. A module that cannot be loaded counts as no session.
bool desktop_session();

// A modal GTK message dialog captioned "Brivanel" with one OK button;
// returns once it is closed. Needs desktop_session().
void desktop_message_box(const std::string& text, BoxKind kind);

// A question as a modal GTK message dialog captioned "Brivanel", with two
// buttons named for what they do: `stop` (the default, which Return
// presses) and `proceed`. True only for `proceed`; Return, Escape and the
// close button give false. Needs desktop_session().
bool desktop_question_box(const std::string& text, const std::string& proceed,
                          const std::string& stop);

// The settings dialog as a GTK window, with the contract of
// show_settings_dialog. Needs desktop_session().
bool show_dialog_window(const MessageCatalog& catalog, const std::string& cda_url,
                        const std::string& learn_url, const std::string& title_argument,
                        std::string& email);

// What the progress window of an upload asks each time it looks.
enum class ProgressState { sending, waiting, finished };

// What the window shows below its text: while sending the share the
// service has (0 to 1) and the amounts ("1.2 MB of 4.5 MB"); while
// waiting, that the archive has been sent.
struct ProgressView {
    double fraction = 0;
    std::string amount;
};

// A window with a caption, a line of text, a progress bar, a line with the
// amounts and Cancel. Plain callbacks, so the module needs nothing of the
// upload: `poll` gives the state and fills the view; `cancel_pressed` runs
// on Cancel (or the close button). The window stays until `poll` says
// finished. It never takes the keyboard by itself: it has it only once the
// user clicks it.
struct ProgressWindow {
    std::string caption;
    std::string sending_text;
    std::string waiting_text;
    std::string cancel_text;
    std::string file_name;  // whole, as the text's tooltip (the text may shorten it)
    bool right_to_left = false;
    void* context = nullptr;  // handed to both callbacks
    ProgressState (*poll)(void* context, ProgressView& view) = nullptr;
    void (*cancel_pressed)(void* context) = nullptr;
};

// Shows the window until `poll` says finished. Needs desktop_session().
void show_progress_window(const ProgressWindow& window);
