#include "common/json_reader.hpp"

#include "common/text.hpp"

namespace {

// 0..15 for a hexadecimal digit, -1 for any other byte.
int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Up to four bytes from `pos` as hex digits. Every byte read shifts the value by
// one digit, a non-digit adds nothing, and the end of the text stops early.
std::uint32_t read_hex4(const std::string& text, std::uint64_t pos) {
    std::uint32_t value = 0;
    for (std::uint64_t i = 0; i < 4 && pos + i < text.size(); ++i) {
        value <<= 4;
        const int digit = hex_digit_value(text[pos + i]);
        if (digit >= 0) {
            value |= static_cast<std::uint32_t>(digit);
        }
    }
    return value;
}

bool is_high_surrogate(std::uint32_t cp) {
    return cp >= 0xD800 && cp <= 0xDBFF;
}

bool is_low_surrogate(std::uint32_t cp) {
    return cp >= 0xDC00 && cp <= 0xDFFF;
}

// The \u escape whose first hex digit is at `pos`; moves `pos` past it, and
// past a following \u when the two form a surrogate pair. A surrogate that
// pairs with nothing gives U+FFFD, so the result is always valid UTF-8, and
// an escape after a lone high surrogate is left to be decoded on its own.
std::uint32_t read_unicode_escape(const std::string& text, std::uint64_t& pos) {
    const std::uint32_t cp = read_hex4(text, pos);
    pos += 4;
    if (is_high_surrogate(cp) && pos <= text.size() && text.size() - pos >= 6 &&
        text[pos] == '\\' && text[pos + 1] == 'u') {
        const std::uint32_t second = read_hex4(text, pos + 2);
        if (is_low_surrogate(second)) {
            pos += 6;
            return 0x10000 + (cp - 0xD800) * 0x400 + (second - 0xDC00);
        }
    }
    if (is_high_surrogate(cp) || is_low_surrogate(cp)) {
        return 0xFFFD;
    }
    return cp;
}

std::string key_pattern(const std::string& key) {
    return "\"" + key + "\"";
}

}  // namespace

std::string json_read_string(const std::string& text, std::uint64_t& pos) {
    std::string out;
    const std::uint64_t size = text.size();
    if (pos >= size) {
        pos = size;
        return out;
    }
    std::uint64_t p = pos + 1;
    while (p < size) {
        const char c = text[p];
        if (c == '"') {
            pos = p + 1;
            return out;
        }
        if (c == '\\' && p + 1 < size) {
            const char e = text[p + 1];
            p += 2;
            switch (e) {
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u':
                    append_utf8(out, read_unicode_escape(text, p));
                    break;
                default:
                    out += e;
                    break;
            }
            continue;
        }
        out += c;
        ++p;
    }
    // No closing quote: the string runs to the end. A \u near the end may have
    // stepped beyond it; the position still stops just past the last byte.
    pos = size;
    return out;
}

std::string json_string_value(const std::string& text, const std::string& key) {
    const std::string pattern = key_pattern(key);
    if (text.size() < pattern.size()) {
        return "";
    }
    const std::size_t at = text.find(pattern);
    if (at == std::string::npos) {
        return "";
    }
    const std::size_t quote = text.find('"', at + pattern.size());
    if (quote == std::string::npos) {
        return "";
    }
    std::uint64_t pos = quote;
    return json_read_string(text, pos);
}

std::vector<std::string> json_string_array(const std::string& text, const std::string& key) {
    std::vector<std::string> items;
    const std::string pattern = key_pattern(key);
    if (text.size() < pattern.size()) {
        return items;
    }
    const std::size_t at = text.find(pattern);
    if (at == std::string::npos) {
        return items;
    }
    const std::size_t open = text.find('[', at);
    if (open == std::string::npos) {
        return items;
    }
    std::uint64_t p = open + 1;
    while (p < text.size()) {
        const char c = text[p];
        if (c == ']') {
            break;
        }
        if (c == '"') {
            items.push_back(json_read_string(text, p));
        } else {
            ++p;
        }
    }
    return items;
}
