#include "app/box_texts.hpp"

#include "app/question_list.hpp"
#include "common/text.hpp"
#include "common/tool_config.hpp"
#include "settings/settings_dialog.hpp"

namespace {

// "<head with the count>", the paths, "... and N more" when there are more
// than the listing shows, a blank line, then the question.
Question sheets_question(const MessageCatalog& catalog, const std::string& head_key,
                         const std::string& question_key, const std::string& proceed_key,
                         const std::vector<std::string>& sheets,
                         const std::string& project_folder) {
    const std::string text =
        substitute_arg(lookup_text(catalog, head_key), format_unsigned(sheets.size())) + "\n" +
        question_path_list(catalog, sheets, project_folder) + "\n" +
        lookup_text(catalog, question_key);
    return sending_question(catalog, text, proceed_key);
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

Question unreadable_sheets_question(const MessageCatalog& catalog,
                                    const std::vector<std::string>& sheets,
                                    const std::string& project_folder) {
    return sheets_question(catalog, "unreadable_sheets", "unreadable_sheets_question",
                           "send_without_them", sheets, project_folder);
}

Question outside_sheets_question(const MessageCatalog& catalog,
                                 const std::vector<std::string>& sheets,
                                 const std::string& project_folder) {
    return sheets_question(catalog, "outside_sheets", "outside_sheets_question", "send_them_too",
                           sheets, project_folder);
}

CatalogueMessage browser_failed_message(const MessageCatalog& catalog, const std::string& url) {
    return {lookup_text(catalog, "browser_failed") + "\n  " + url,
            is_right_to_left(catalog.language)};
}
