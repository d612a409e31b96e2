// Language choice and the message catalogue i18n/lumo_<code>.txt.
#pragma once
#include <string>
#include <utility>
#include <vector>

struct MessageCatalog {
    std::string language = "en";
    std::vector<std::pair<std::string, std::string>> entries;
};

MessageCatalog load_message_catalog(const std::string& configured_language);
bool parse_catalog(const std::string& content, MessageCatalog& catalog);
std::string lookup_text(const MessageCatalog& catalog, const std::string& key);
std::string choose_language(const std::string& configured_language);
std::string system_language();
// Maps a locale name such as "zh-Hant-TW" to a language code; the core of
// system_language, which only asks the system for the name.
std::string language_for_locale_name(const std::u16string& locale_name);
std::string substitute_lang(const std::string& path, const std::string& code);
std::string substitute_arg(const std::string& text, const std::string& argument);
std::string api_disabled_text();
