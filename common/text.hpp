// UTF-8 text: code points, validity, ASCII case folding and numbers. Text is
// UTF-8 everywhere inside; the UTF-16 of paths and Windows calls is in
// common/wide_text.hpp.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// U+FFFD, what an ill-formed sequence or a lone surrogate converts to.
inline constexpr char32_t replacement_character = 0xFFFD;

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

// `text` with each ill-formed sequence (as next_code_point delimits it)
// replaced by U+FFFD, the text a round trip through UTF-16 gives.
std::string well_formed_utf8(const std::string& text);

// The number of UTF-16 units `text` converts to: two for a code point above
// U+FFFF, one for any other and for each ill-formed sequence (one U+FFFD).
std::size_t utf16_length(const std::string& text);

// The longest start of `text` that converts to at most `units` UTF-16 units,
// read as UTF-16 would cut it: ill-formed sequences become U+FFFD, and a code
// point above U+FFFF that the cut splits leaves its first unit, which reads
// back as U+FFFD. `split_unit` gets that first unit (0 when nothing was split)
// since two different split code points give different cuts.
std::string utf16_prefix(const std::string& text, std::size_t units, char16_t& split_unit);

// Bytes 'A'..'Z' raised by 0x20; every other byte, UTF-8 sequences included,
// unchanged.
std::string ascii_lower(const std::string& text);

// True when `text` ends in `lower_suffix` (given in lower case), 'A'..'Z'
// of `text` compared as 'a'..'z'.
bool ends_with_ascii_folded(const std::string& text, const std::string& lower_suffix);

// The pieces of `text` between the separators, empty ones included: n
// separators give n + 1 pieces, "" gives one empty piece.
std::vector<std::string> split(const std::string& text, char separator);

// Decimal digits of a number, no sign, padding or separators.
std::string format_unsigned(unsigned long long value);
std::string format_signed(long long value);

// `text` cut to at most `most` code points by taking out its middle, where
// "…" then stands: the start and the end, which tell a file or a folder
// apart, stay. A text that fits comes back unchanged; an ill-formed
// sequence counts as one code point and is kept as it is.
std::string shorten_in_middle(const std::string& text, std::size_t most);
