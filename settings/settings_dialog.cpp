#include "settings/settings_dialog.hpp"

#include "common/env.hpp"
#include "common/text.hpp"
#include "common/tool_config.hpp"
#include "settings/user_settings_folder.hpp"

namespace {

// Fixed English, like every text outside the catalogue: where the address is
// kept and how to change it later.
#ifdef _WIN32
std::string footer_notice() {
    return "Your address is kept in %APPDATA%\\Brivanel\\lumo_user.json; lumo --settings "
           "changes it.";
}
#else
// The folder the settings really go to (XDG_CONFIG_HOME when set), home as ~.
std::string footer_notice() {
    std::string folder = wide_to_utf8(user_settings_folder_path());
    if (folder.empty())
        folder = "~/.config/Brivanel";
    return "Your address is kept in " + home_as_tilde(folder, get_env("HOME")) +
           "/lumo_user.json; lumo --settings changes it.";
}
#endif

}  // namespace

std::string home_as_tilde(const std::string& path, std::string home) {
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    // A home of "/" (or none) would turn every path into one under ~.
    if (home.size() < 2 || home[0] != '/' || path.compare(0, home.size(), home) != 0)
        return path;
    if (path.size() == home.size())
        return "~";
    return path[home.size()] == '/' ? "~" + path.substr(home.size()) : path;
}

SendCheck check_send(const std::u16string& email, const std::u16string& confirmation) {
    std::u16string first = email.substr(0, max_email_units);
    std::u16string second = confirmation.substr(0, max_email_units);
    SendCheck check;
    if (first != second) {
        check.verdict = SendVerdict::mismatch;
    } else if (first.find(u'@') == std::u16string::npos) {
        check.verdict = SendVerdict::no_address;
    } else {
        check.verdict = SendVerdict::accepted;
        check.email = first;
    }
    return check;
}

SettingsDialogTexts settings_dialog_texts(const MessageCatalog& catalog,
                                          const std::string& title_argument) {
    SettingsDialogTexts texts;
    texts.caption = substitute_arg(lookup_text(catalog, "title"), title_argument);
    texts.heading = lookup_text(catalog, "heading");
    texts.intro = lookup_text(catalog, "intro");
    texts.offsite = substitute_arg(lookup_text(catalog, "offsite"), builtin_service_host());
    texts.save_first = lookup_text(catalog, "save_first");
    texts.email = lookup_text(catalog, "email");
    texts.confirm_email = lookup_text(catalog, "confirm_email");
    texts.cda_link = lookup_text(catalog, "cda_link");
    texts.learn_link = lookup_text(catalog, "learn_link");
    texts.settings_hint = lookup_text(catalog, "settings_hint");
    texts.send = lookup_text(catalog, "send");
    texts.cancel = lookup_text(catalog, "cancel");
    texts.email_mismatch = lookup_text(catalog, "email_mismatch");
    texts.email_invalid = lookup_text(catalog, "email_invalid");
    texts.footer = footer_notice();
    return texts;
}

bool is_right_to_left(const std::string& language) {
    return language == "ar" || language == "he" || language == "ur";
}

std::u16string dialog_link(const ToolConfig& config, const std::string& path,
                           const std::string& site_language) {
    return utf8_to_wide(substitute_lang(make_service_url(config, path), site_language));
}
