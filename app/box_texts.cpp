#include "app/box_texts.hpp"

#include "collect/archive_staging.hpp"
#include "common/text.hpp"
#include "common/tool_config.hpp"
#include "settings/message_catalog.hpp"

namespace {

// "<head with the count>", then the paths, and "... and N more" when there
// are more than the listing shows.
std::string listed_group(const MessageCatalog& catalog, const std::string& head_key,
                         const NoteList& items) {
    if (items.empty())
        return {};
    std::string text =
        substitute_arg(lookup_text(catalog, head_key), format_unsigned(items.size())) + "\n" +
        path_lines(items);
    if (items.size() > listed_paths) {
        text += "    " +
                substitute_arg(lookup_text(catalog, "more_sheets"),
                               format_unsigned(items.size() - listed_paths)) +
                "\n";
    }
    return text;
}

// The groups, a blank line, then the question.
CatalogueMessage question_after(const MessageCatalog& catalog, const std::string& groups,
                                const std::string& question_key) {
    return {groups + "\n" + lookup_text(catalog, question_key), is_right_to_left(catalog.language)};
}

}  // namespace

MessageCatalog box_catalogue() {
    // A broken lumo.json is reported by the upload; its `lang` is only
    // trusted when the file checked out.
    ToolConfig config = load_tool_config();
    return load_message_catalog(config.ok ? config.lang : std::string());
}

CatalogueMessage unsaved_changes_question(const MessageCatalog& catalog, const NoteList& sheets) {
    return question_after(catalog, listed_group(catalog, "unsaved_sheets", sheets),
                          "unsaved_question");
}

CatalogueMessage left_out_question(const MessageCatalog& catalog, const WalkNotes& notes) {
    const std::string groups = listed_group(catalog, "unreadable_sheets", notes.unreadable) +
                               listed_group(catalog, "not_schematic_references", notes.skipped) +
                               listed_group(catalog, "not_local_references", notes.not_local) +
                               listed_group(catalog, "not_kicad_files", notes.not_kicad) +
                               listed_group(catalog, "not_utf8_files", notes.not_utf8) +
                               listed_group(catalog, "kicad5_sheets", notes.kicad5);
    return question_after(catalog, groups, "unreadable_sheets_question");
}

CatalogueMessage outside_sheets_question(const MessageCatalog& catalog, const NoteList& sheets) {
    return question_after(catalog, listed_group(catalog, "outside_sheets", sheets),
                          "outside_sheets_question");
}

CatalogueMessage browser_failed_message(const MessageCatalog& catalog, const std::string& url) {
    return {lookup_text(catalog, "browser_failed") + "\n  " + url,
            is_right_to_left(catalog.language)};
}
