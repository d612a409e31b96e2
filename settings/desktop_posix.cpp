// The graphical session through the GTK module, loaded the first time a
// window may be shown. Nothing of GTK is linked into the program itself.
#include <dlfcn.h>

#include "common/dynamic_library.hpp"
#include "common/env.hpp"
#include "common/files.hpp"
#include "common/launch.hpp"
#include "common/paths.hpp"
#include "common/run_log.hpp"
#include "common/text.hpp"
#include "settings/desktop.hpp"
#include "settings/desktop_module.hpp"

namespace {

// The module beside the program, or nullptr (one log line says why).
const DesktopModule* load_module() {
    std::string file = parent_folder(executable_path()) + "/" + desktop_module_file;
    void* library = load_library(file);
    if (library == nullptr) {
        const char* why = dlerror();  // load_library is dlopen here
        log_diagnostic("desktop windows unavailable: " + std::string(why != nullptr ? why : file));
        return nullptr;
    }
    const DesktopModule* (*entry)() = nullptr;
    if (!resolve_symbols(library, {library_symbol(desktop_module_entry, entry)}).empty()) {
        log_diagnostic("desktop windows unavailable: " + file + " has no " + desktop_module_entry);
        return nullptr;
    }
    return entry();
}

const DesktopModule* session_module() {
    static const DesktopModule* module = []() -> const DesktopModule* {
        if (get_env("DISPLAY").empty() && get_env("WAYLAND_DISPLAY").empty())
            return nullptr;
        const DesktopModule* loaded = load_module();
        // The plugin's button picture as the icon of every window, where the
        // plugin folder has it (the Windows program carries its own).
        std::string icon = parent_folder(executable_path()) + "/icons/lumo_light_48.png";
        if (loaded == nullptr || !loaded->open(icon))
            return nullptr;
        return loaded;
    }();
    return module;
}

void open_link(const std::string& url) {
    xdg_open(url);
}

SendVerdict check(const std::string& email, const std::string& confirmation,
                  std::string& accepted) {
    SendCheck result = check_send(email, confirmation);
    accepted = result.email;
    return result.verdict;
}

}  // namespace

bool desktop_session() {
    return session_module() != nullptr;
}

void desktop_message_box(const std::string& text, BoxKind kind) {
    session_module()->message_box(text, kind, nullptr);
}

bool desktop_question_box(const std::string& text, const std::string& proceed,
                          const std::string& stop) {
    // GTK takes well-formed UTF-8 only; the labels come from a catalogue.
    const QuestionVerbs verbs{well_formed_utf8(proceed), well_formed_utf8(stop)};
    return session_module()->message_box(text, BoxKind::warning, &verbs);
}

bool show_dialog_window(const MessageCatalog& catalog, const std::string& cda_url,
                        const std::string& learn_url, const std::string& title_argument,
                        std::string& email) {
    DesktopDialog dialog;
    dialog.texts = settings_dialog_texts(catalog, title_argument);
    // GTK takes well-formed UTF-8 only.
    dialog.cda_url = well_formed_utf8(cda_url);
    dialog.learn_url = well_formed_utf8(learn_url);
    dialog.right_to_left = is_right_to_left(catalog.language);
    dialog.open_link = open_link;
    dialog.check = check;
    return session_module()->dialog(dialog, email);
}

void show_progress_window(const ProgressWindow& window) {
    session_module()->progress(window);
}
