// UTF-8 <-> UTF-16 conversion and ASCII case folding.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// UTF-8 bytes to UTF-16; an embedded zero byte is converted too. Invalid UTF-8
// is not reported (it becomes U+FFFD). Empty input or no result gives "".
std::u16string utf8_to_wide(const std::string& text);

// UTF-16 to UTF-8; empty input or a failed conversion gives "".
std::string wide_to_utf8(const std::u16string& text);

// Appends a code point as UTF-8: one to four bytes by its size, with no
// check for surrogates (values up to 0x1FFFFF keep the four-byte form).
void append_utf8(std::string& out, char32_t code_point);

// Decodes the UTF-8 code point at text[i] (i < text.size()) into
// `code_point` and moves i past it. False for an ill-formed sequence (an
// overlong form, a surrogate, a value above U+10FFFF, a cut-off or stray
// byte); i then moves past the bytes read as its start, where a converter
// would put one U+FFFD.
bool next_code_point(const std::string& text, std::size_t& i, char32_t& code_point);

// True when every byte of `text` belongs to a well-formed UTF-8 sequence.
bool is_valid_utf8(const std::string& text);

// Bytes 'A'..'Z' raised by 0x20; every other byte, UTF-8 sequences included,
// unchanged.
std::string ascii_lower(const std::string& text);

// True when `text` ends in `lower_suffix` (given in lower case), 'A'..'Z'
// of `text` compared as 'a'..'z'.
bool ends_with_ascii_folded(const std::string& text, const std::string& lower_suffix);

// The pieces of `text` between the separators, empty ones included: n
// separators give n + 1 pieces, "" gives one empty piece.
std::vector<std::string> split(const std::string& text, char separator);
std::vector<std::u16string> split(const std::u16string& text, char16_t separator);

// Decimal digits of a number, no sign, padding or separators.
std::string format_unsigned(unsigned long long value);
std::string format_signed(long long value);
