// The user's default locale as a language code: Windows' own setting.
#include <windows.h>

#include "common/wide_text.hpp"
#include "settings/message_catalog.hpp"
#include "settings/system_language.hpp"

std::string system_language() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) == 0)
        return "en";
    return language_for_locale_name(wide_to_utf8(reinterpret_cast<const char16_t*>(name)));
}
