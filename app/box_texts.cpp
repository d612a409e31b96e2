#include "app/box_texts.hpp"

#include "app/question_list.hpp"
#include "common/text.hpp"
#include "common/tool_config.hpp"
#include "settings/message_catalog.hpp"

namespace {

// "<head with the count>", then the paths (relative to the project folder
// where they lie inside it, shortened past a line), and "... and N more"
// when there are more than the listing shows.
std::string listed_group(const MessageCatalog& catalog, const std::string& head_key,
                         const NoteList& items, const std::string& project_folder) {
    if (items.empty())
        return {};
    return substitute_arg(lookup_text(catalog, head_key), format_unsigned(items.size())) + "\n" +
           question_path_list(catalog, items.in_hierarchy_order(), project_folder, items.size());
}

// The groups, a blank line, then the question, with the buttons named by
// `proceed_key` and "Don't send".
Question question_after(const MessageCatalog& catalog, const std::string& groups,
                        const std::string& question_key, const std::string& proceed_key) {
    return sending_question(catalog, groups + "\n" + lookup_text(catalog, question_key),
                            proceed_key);
}

}  // namespace

Question sending_question(const MessageCatalog& catalog, const std::string& text,
                          const std::string& proceed_key) {
    Question question;
    question.text = text;
    question.proceed = lookup_text(catalog, proceed_key);
    question.stop = lookup_text(catalog, "dont_send");
    question.ok_cancel = substitute_args(lookup_text(catalog, "question_buttons"),
                                         {question.proceed, question.stop});
    question.right_to_left = is_right_to_left(catalog.language);
    return question;
}

MessageCatalog box_catalogue() {
    // A broken lumo.json is reported by the upload; its `lang` is only
    // trusted when the file checked out.
    ToolConfig config = load_tool_config();
    return load_message_catalog(config.ok ? config.lang : std::string());
}

Question unsaved_changes_question(const MessageCatalog& catalog, const NoteList& sheets,
                                  const std::string& project_folder) {
    return question_after(catalog, listed_group(catalog, "unsaved_sheets", sheets, project_folder),
                          "unsaved_question", "send_saved_version");
}

Question left_out_question(const MessageCatalog& catalog, const WalkNotes& notes,
                           const std::string& project_folder) {
    const auto group = [&](const char* key, const NoteList& items) {
        return listed_group(catalog, key, items, project_folder);
    };
    const std::string groups =
        group("unreadable_sheets", notes.unreadable) +
        group("not_schematic_references", notes.skipped) +
        group("not_local_references", notes.not_local) + group("not_kicad_files", notes.not_kicad) +
        group("not_utf8_files", notes.not_utf8) + group("kicad5_sheets", notes.kicad5);
    return question_after(catalog, groups, "unreadable_sheets_question", "send_without_them");
}

Question outside_sheets_question(const MessageCatalog& catalog, const NoteList& sheets,
                                 const std::string& project_folder) {
    return question_after(catalog, listed_group(catalog, "outside_sheets", sheets, project_folder),
                          "outside_sheets_question", "send_them_too");
}

CatalogueMessage browser_failed_message(const MessageCatalog& catalog, const std::string& url) {
    return {lookup_text(catalog, "browser_failed") + "\n  " + url,
            is_right_to_left(catalog.language)};
}
