#include "settings/settings_mode.hpp"

#include "common/run_log.hpp"
#include "common/text.hpp"
#include "common/tool_config.hpp"
#include "settings/message_catalog.hpp"
#include "settings/settings_dialog.hpp"
#include "settings/user_settings.hpp"

namespace {

// A dialog link: the service URL of `path` with "{lang}" filled in. Built even
// from a configuration that failed its checks (then from what it was left).
std::u16string dialog_link(const ToolConfig& config, const std::string& path) {
    return utf8_to_wide(
        substitute_lang(make_service_url(config, path), choose_language(config.lang)));
}

}  // namespace

int run_settings_mode() {
    ToolConfig config = load_tool_config();
    // The catalogue trusts `lang` only from a valid configuration; the links
    // take it either way.
    MessageCatalog catalog = load_message_catalog(config.ok ? config.lang : std::string());
    std::string email = read_user_email();
    std::u16string learn_url = dialog_link(config, config.learn_path);
    std::u16string cda_url = dialog_link(config, config.cda_path);
    if (show_settings_dialog(catalog, cda_url, learn_url, "settings", email)) {
        write_user_settings(email);
        log_line("SETTINGS saved: " + email + "  (language " + catalog.language + ")");
        return 0;
    }
    log_line("SETTINGS cancelled");
    return 1;
}
