#include "settings/settings_dialog.hpp"

#include "common/text.hpp"
#include "common/tool_config.hpp"
#include "settings/user_settings_folder.hpp"

SendCheck check_send(const std::string& email, const std::string& confirmation) {
    // Cut as the UTF-16 a window field holds: two code points that the cut
    // splits differ in the unit it keeps even where both read back as U+FFFD.
    char16_t first_split = 0, second_split = 0;
    const std::string first = utf16_prefix(email, max_email_units, first_split);
    const std::string second = utf16_prefix(confirmation, max_email_units, second_split);
    SendCheck check;
    if (first != second || first_split != second_split) {
        check.verdict = SendVerdict::mismatch;
    } else if (first.find('@') == std::string::npos) {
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

std::string dialog_link(const ToolConfig& config, const std::string& path,
                        const std::string& site_language) {
    return substitute_lang(make_service_url(config, path), site_language);
}
