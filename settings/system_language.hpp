// The language of the user's locale, asked of the system.
#pragma once
#include <string>

// The code of the user's locale; "en" when the system cannot say.
std::string system_language();
