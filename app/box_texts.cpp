#include "app/box_texts.hpp"

#include "collect/archive_staging.hpp"
#include "common/text.hpp"
#include "common/tool_config.hpp"
#include "settings/message_catalog.hpp"

namespace {

// "<head with the count>", the paths, "... and N more" when there are more
// than the listing shows, a blank line, then the question.
CatalogueMessage sheets_question(const MessageCatalog& catalog, const std::string& head_key,
                                 const std::string& question_key, const NoteList& sheets) {
    std::string text =
        substitute_arg(lookup_text(catalog, head_key), format_unsigned(sheets.size())) + "\n" +
        path_lines(sheets);
    if (sheets.size() > listed_paths) {
        text += "    " +
                substitute_arg(lookup_text(catalog, "more_sheets"),
                               format_unsigned(sheets.size() - listed_paths)) +
                "\n";
    }
    text += "\n" + lookup_text(catalog, question_key);
    return {text, is_right_to_left(catalog.language)};
}

}  // namespace

MessageCatalog box_catalogue() {
    // A broken lumo.json is reported by the upload; its `lang` is only
    // trusted when the file checked out.
    ToolConfig config = load_tool_config();
    return load_message_catalog(config.ok ? config.lang : std::string());
}

CatalogueMessage unreadable_sheets_question(const MessageCatalog& catalog, const NoteList& sheets) {
    return sheets_question(catalog, "unreadable_sheets", "unreadable_sheets_question", sheets);
}

CatalogueMessage outside_sheets_question(const MessageCatalog& catalog, const NoteList& sheets) {
    return sheets_question(catalog, "outside_sheets", "outside_sheets_question", sheets);
}

CatalogueMessage browser_failed_message(const MessageCatalog& catalog, const std::string& url) {
    return {lookup_text(catalog, "browser_failed") + "\n  " + url,
            is_right_to_left(catalog.language)};
}
