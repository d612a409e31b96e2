// The Linux program's GTK windows live in a module of their own,
// lumo-desktop.so beside the program, loaded only when a box or the dialog
// is to be shown on a graphical session: GTK and its seventy-odd libraries
// then cost nothing in a run that shows no window (collect, stage, a run
// from a terminal). The module uses nothing of the program but these plain
// records and the callbacks it is handed.
#pragma once
#include <string>

#include "settings/desktop.hpp"
#include "settings/settings_dialog.hpp"

// The dialog's texts and links, and the program's rules it needs.
struct DesktopDialog {
    SettingsDialogTexts texts;
    std::string cda_url;  // UTF-8; "" shows the link but opens nothing
    std::string learn_url;
    bool right_to_left = false;
    // Opens a link in the browser.
    void (*open_link)(const std::string& url) = nullptr;
    // Send's rules on the two fields (UTF-8); the accepted address in `accepted`.
    SendVerdict (*check)(const std::string& email, const std::string& confirmation,
                         std::string& accepted) = nullptr;
};

// The two buttons of a question box: `proceed` goes on, `stop` does not and
// is the default.
struct QuestionVerbs {
    std::string proceed;
    std::string stop;
};

struct DesktopModule {
    // Opens the display; false when GTK cannot. `icon` is the windows' icon
    // file ("" for none).
    bool (*open)(const std::string& icon);
    // One OK button without `verbs`; with them, true only for `proceed`.
    bool (*message_box)(const std::string& text, BoxKind kind, const QuestionVerbs* verbs);
    // True when Send accepted; `email` holds the prefill and then the address.
    bool (*dialog)(const DesktopDialog& dialog, std::string& email);
    // An upload's progress window; returns once its poll says finished.
    void (*progress)(const ProgressWindow& window);
};

// The module's one exported entry point.
inline constexpr const char* desktop_module_file = "lumo-desktop.so";
inline constexpr const char* desktop_module_entry = "lumo_desktop_module";
extern "C" __attribute__((visibility("default"))) const DesktopModule* lumo_desktop_module();
