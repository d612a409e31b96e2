// The user's locale as a language code, from the variables that choose the
// language of messages, in POSIX's order of precedence.
#include "common/env.hpp"
#include "settings/message_catalog.hpp"
#include "settings/system_language.hpp"

std::string system_language() {
    std::string value;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        value = get_env(name);
        if (!value.empty())
            break;
    }
    // "de_DE.UTF-8@euro": the code set and the modifier say nothing about
    // the language, and the rest becomes the tag "de-DE".
    value = value.substr(0, value.find_first_of(".@"));
    if (value.empty() || value == "C" || value == "POSIX")
        return "en";
    for (char& c : value) {
        if (c == '_')
            c = '-';
    }
    return language_for_locale_name(value);
}
