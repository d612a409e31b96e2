// The settings dialog of the Linux program: a GTK window in a graphical
// session; otherwise in the terminal: the dialog's texts, the two fields as
// prompts, and Send's rules. The terminal needs to be on standard input;
// without a session and a terminal the dialog counts as cancelled. Prompts go
// to standard error, where the Linux program puts everything it shows.
#include <unistd.h>

#include "common/files.hpp"
#include "common/run_log.hpp"
#include "common/terminal.hpp"
#include "common/text.hpp"
#include "settings/desktop.hpp"
#include "settings/settings_dialog.hpp"

namespace {

void say(const std::string& text) {
    write_all(STDERR_FILENO, text);
}

// One line from standard input without its line feed (and a carriage return
// before it). False at the end of input, or when the line is a lone Escape:
// both cancel, as Escape and the close box do in the window.
bool read_line(std::string& line) {
    return read_input_line(line) && line != "\x1b";
}

// Asks for one field after its label (which carries its own colon); an empty
// answer keeps the value shown in brackets.
bool ask(const std::string& label, std::string current, std::string& answer) {
    say(current.empty() ? label + " " : label + " [" + current + "] ");
    if (!read_line(answer))
        return false;
    if (answer.empty())
        answer = current;
    return true;
}

void show_texts(const SettingsDialogTexts& texts, const std::string& cda_url,
                const std::string& learn_url) {
    // Shown as the window shows them: ill-formed bytes as U+FFFD.
    auto link = [](const std::string& label, const std::string& url) {
        return url.empty() ? label + "\n" : label + ": " + well_formed_utf8(url) + "\n";
    };
    say("\n== " + texts.caption + " ==\n\n" + texts.heading + "\n\n" + texts.intro + "\n\n" +
        texts.offsite + "\n\n" + texts.save_first + "\n\n" + link(texts.cda_link, cda_url) +
        link(texts.learn_link, learn_url) + "\n" + texts.settings_hint + "\n\n" + texts.footer +
        "\n\n" + "Both fields, then Enter: " + texts.send + ".  Ctrl+D or Escape: " + texts.cancel +
        ".\n\n");
}

}  // namespace

bool show_settings_dialog(const MessageCatalog& catalog, const std::string& cda_url,
                          const std::string& learn_url, const std::string& title_argument,
                          std::string& email) {
    if (desktop_session())
        return show_dialog_window(catalog, cda_url, learn_url, title_argument, email);
    if (isatty(STDIN_FILENO) == 0) {
        log_diagnostic("settings dialog needs a terminal on standard input - counted as cancelled");
        return false;
    }
    SettingsDialogTexts texts = settings_dialog_texts(catalog, title_argument);
    show_texts(texts, cda_url, learn_url);

    // Like the window, the fields keep what was typed until Send accepts.
    std::string first = email;
    std::string second = email;
    for (;;) {
        if (!ask(texts.email, first, first) || !ask(texts.confirm_email, second, second)) {
            say("\n" + texts.cancel + "\n");
            return false;
        }
        SendCheck check = check_send(first, second);
        if (check.verdict == SendVerdict::accepted) {
            email = check.email;
            return true;
        }
        say("\n" +
            (check.verdict == SendVerdict::mismatch ? texts.email_mismatch : texts.email_invalid) +
            "\n\n");
    }
}
