// The user's default locale as a language code: Windows' own setting.
#include <windows.h>

#include "settings/message_catalog.hpp"
#include "settings/system_language.hpp"

std::string system_language() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) == 0)
        return "en";
    return language_for_locale_name(reinterpret_cast<const char16_t*>(name));
}
