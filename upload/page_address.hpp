// Whether a page address from the service's reply may be handed on: it goes
// to the browser through the shell's URL handler (or onto the clipboard), so
// it must be an HTTPS address and nothing a handler could read otherwise.
#pragma once
#include <string>

inline constexpr const char* text_unusable_page_address =
    "the service returned an unusable page address";

// True when `address` begins with "https://" and holds no space, '"', '\'',
// '<', '>', '\\' and no control byte (below 0x20, or 0x7F).
bool is_usable_page_address(const std::string& address);
