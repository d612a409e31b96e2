// The message for a start without KiCad's API connection, in the user's
// language.
#include "common/tool_config.hpp"
#include "settings/message_catalog.hpp"

CatalogueMessage api_disabled_message() {
    ToolConfig config = load_tool_config();
    // A broken lumo.json is not this message's business: its `lang` is only
    // trusted when the file checked out.
    MessageCatalog catalog = load_message_catalog(config.ok ? config.lang : std::string());
    return {lookup_text(catalog, "api_disabled"), is_right_to_left(catalog.language)};
}
