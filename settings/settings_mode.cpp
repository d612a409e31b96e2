#include "settings/settings_mode.hpp"

#include "common/run_log.hpp"
#include "common/tool_config.hpp"
#include "settings/message_catalog.hpp"
#include "settings/settings_dialog.hpp"
#include "settings/user_settings.hpp"

int run_settings_mode() {
    ToolConfig config = load_tool_config();
    // The catalogue trusts `lang` only from a valid configuration; the links
    // take it either way.
    MessageCatalog catalog = load_message_catalog(config.ok ? config.lang : std::string());
    std::string email = read_user_email();
    const std::string site_language = choose_language(config.lang);
    const std::string learn_url = dialog_link(config, config.learn_path, site_language);
    const std::string cda_url = dialog_link(config, config.cda_path, site_language);
    if (show_settings_dialog(catalog, cda_url, learn_url, "settings", email)) {
        // The line names what was chosen, stored or not (a failed write keeps
        // the old file and, on Windows, logs its file system line).
        std::string not_stored;
        write_user_settings(email, not_stored);
        log_outcome("SETTINGS saved: " + email + "  (language " + catalog.language + ")");
        return 0;
    }
    log_outcome("SETTINGS cancelled");
    return 1;
}
