// A key scanner for JSON text, not a parser: it finds the first quoted key
// anywhere in the text and takes the next string literal(s) after it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The next string literal after the first occurrence of "key"; "" if none.
std::string json_string_value(const std::string& text, const std::string& key);

// The string literals between the first '[' after "key" and the next ']'
// outside a string, nested ones included.
std::vector<std::string> json_string_array(const std::string& text, const std::string& key);

// Decodes the string whose opening quote is at `pos` and moves `pos` past the
// closing quote (or to one past the end of the text when it is missing).
std::string json_read_string(const std::string& text, std::uint64_t& pos);
