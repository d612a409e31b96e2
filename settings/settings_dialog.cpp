#include "settings/settings_dialog.hpp"

#include "common/tool_config.hpp"

namespace {

// Fixed English, like every text outside the catalogue: where the address is
// kept and how to change it later.
#ifdef _WIN32
constexpr const char* footer_notice =
    "Your address is kept in %APPDATA%\\Brivanel\\lumo_user.json; lumo --settings changes it.";
#else
constexpr const char* footer_notice =
    "Your address is kept in ~/.config/Brivanel/lumo_user.json; lumo --settings changes it.";
#endif

}  // namespace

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
    texts.footer = footer_notice;
    return texts;
}

bool is_right_to_left(const std::string& language) {
    return language == "ar" || language == "he" || language == "ur";
}
