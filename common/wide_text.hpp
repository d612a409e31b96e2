// UTF-8 <-> UTF-16, for the wide file helpers (common/files, common/paths)
// and the Windows calls. Only those include this header: everything else
// holds text as UTF-8 and paths of the wide data models as they are.
#pragma once
#include <string>

// UTF-8 bytes to UTF-16; an embedded zero byte is converted too. Invalid UTF-8
// is not reported (it becomes U+FFFD). Empty input or no result gives "".
std::u16string utf8_to_wide(const std::string& text);

// UTF-16 to UTF-8; empty input or a failed conversion gives "".
std::string wide_to_utf8(const std::u16string& text);

#ifdef _WIN32
// The text as the wchar_t string of the W functions (the same 16-bit units).
inline const wchar_t* wide(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}
#endif
