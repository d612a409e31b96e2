// Language choice and the message catalogue i18n/lumo_<code>.txt beside the
// executable. Texts are UTF-8; nothing is cached, every user loads afresh.
#pragma once
#include <string>
#include <utility>
#include <vector>

struct MessageCatalog {
    std::string language = "en";  // code of the file loaded; "en" after a fallback
    // File order, duplicates kept; after another language's entries come the
    // English ones, for the texts that file lacks.
    std::vector<std::pair<std::string, std::string>> entries;
};

// The catalogue of choose_language(configured_language), else the English
// one; never fails (at worst empty, every lookup giving its key). A text the
// chosen file lacks is looked up in English.
MessageCatalog load_message_catalog(const std::string& configured_language);
// Appends the "key=text" lines of one file; true when the catalogue then has
// an entry.
bool parse_catalog(const std::string& content, MessageCatalog& catalog);
// The first entry's text for `key`, or `key` itself when there is none.
std::string lookup_text(const MessageCatalog& catalog, const std::string& key);
// The site language: the configured code lower-cased, else system_language.
std::string choose_language(const std::string& configured_language);
// Maps a locale name such as "zh-Hant-TW" to a language code; the core of
// system_language, which only asks the system for the name.
std::string language_for_locale_name(const std::string& locale_name);
// Every "{lang}" replaced by the code (an inserted code is not searched again).
std::string substitute_lang(const std::string& path, const std::string& code);
// The first "{0}" replaced by the argument.
std::string substitute_arg(const std::string& text, const std::string& argument);
// Every "{0}", "{1}", ... replaced by that argument, in one pass, so braces in
// an inserted argument stay as they are; a placeholder without an argument is
// kept.
std::string substitute_args(const std::string& text, const std::vector<std::string>& arguments);
// True for the catalogue languages written right to left ("ar", "he", "ur").
bool is_right_to_left(const std::string& language);
// A catalogue text for a message box, with the direction of its language.
struct CatalogueMessage {
    std::string text;
    bool right_to_left = false;
};
// The api_disabled text in the language lumo.json or the locale chooses.
CatalogueMessage api_disabled_message();
