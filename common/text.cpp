/*
 * Handles UTF-8 text by code point and, where ASCII is enough, by byte. Validation, repair, UTF-16
 * counting and cutting, and shortening all walk the text with next_code_point, which moves the
 * index forward even on ill-formed input, so their loops end. append_utf8 is the matching encoder,
 * and also writes the U+FFFD that stands in for bad sequences.
 */
#include "common/text.hpp"

bool next_code_point(const std::string& text, std::size_t& i, char32_t& code_point) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        code_point = lead;
        return true;
    }
    std::size_t length = 0;
    char32_t cp = 0, minimum = 0;
    // C0 and C1 are left out because they could only start overlong forms; F5 and above would pass
    // U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07, minimum = 0x10000;
    } else {
        ++i;
        return false;
    }
    std::size_t k = 1;
    for (; k < length; ++k) {
        // Stops before the first byte that is no continuation, so that byte is decoded next in its
        // own right: E2 82 41 fails after two bytes and then gives "A".
        if (i + k >= text.size() || (byte(i + k) & 0xC0) != 0x80)
            break;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    i += k;
    // The lead byte alone does not rule out every bad value: E0 80 80 decodes to 0, below the
    // minimum 0x800 for three bytes, and ED A0 80 to the surrogate D800.
    if (k < length || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    code_point = cp;
    return true;
}

bool is_valid_utf8(const std::string& text) {
    char32_t cp = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (!next_code_point(text, i, cp))
            return false;
    }
    return true;
}

std::string well_formed_utf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    char32_t cp = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        if (next_code_point(text, i, cp))
            out.append(text, start, i - start);
        else
            append_utf8(out, replacement_character);
    }
    return out;
}

std::size_t utf16_length(const std::string& text) {
    std::size_t units = 0;
    char32_t cp = 0;
    // The decoder must run before cp is read, since a failed call leaves the previous code point
    // in it.
    for (std::size_t i = 0; i < text.size();)
        units += next_code_point(text, i, cp) && cp >= 0x10000 ? 2u : 1u;
    return units;
}

std::string utf16_prefix(const std::string& text, std::size_t units, char16_t& split_unit) {
    std::string out;
    split_unit = 0;
    std::size_t used = 0;
    char32_t cp = 0;
    for (std::size_t i = 0; i < text.size() && used < units;) {
        const std::size_t start = i;
        if (!next_code_point(text, i, cp)) {
            append_utf8(out, replacement_character);
            ++used;
        } else if (cp >= 0x10000 && used + 1 == units) {
            // The high surrogate: U+1F600 less 0x10000 is 0xF600, whose upper ten bits are 0x3D,
            // giving 0xD83D.
            split_unit = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            append_utf8(out, replacement_character);
            ++used;
        } else {
            out.append(text, start, i - start);
            used += cp >= 0x10000 ? 2 : 1;
        }
    }
    return out;
}

std::string ascii_lower(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 0x20);
    }
    return out;
}

bool ends_with_ascii_folded(const std::string& text, const std::string& lower_suffix) {
    // The size test comes first because the subtraction would wrap for a text shorter than the
    // suffix.
    return text.size() >= lower_suffix.size() &&
           ascii_lower(text.substr(text.size() - lower_suffix.size())) == lower_suffix;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = text.find(separator, start);
        if (end == std::string::npos) {
            // After a trailing separator start equals text.size(), for which substr gives the
            // last, empty piece.
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::string format_unsigned(unsigned long long value) {
    std::string digits;
    // The test comes after the first digit, so 0 gives "0" and not an empty string.
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + value % 10));
        value /= 10;
    } while (value != 0);
    return digits;
}

std::string format_signed(long long value) {
    if (value >= 0)
        return format_unsigned(static_cast<unsigned long long>(value));
    // Negate in unsigned arithmetic so the most negative value works too.
    return "-" + format_unsigned(0ULL - static_cast<unsigned long long>(value));
}

void append_utf8(std::string& out, char32_t cp) {
    // Each continuation byte carries six bits, the lead byte the rest: U+20AC becomes E2 82 AC.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string shorten_in_middle(const std::string& text, std::size_t most) {
    // Where each code point starts.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size();) {
        starts.push_back(i);
        char32_t ignored = 0;
        next_code_point(text, i, ignored);
    }
    // Limits below 3 leave no room for a start, an ellipsis and an end, so the text is just cut;
    // starts[most] exists because there are more than `most` code points.
    if (starts.size() <= most || most < 3)
        return starts.size() <= most ? text : text.substr(0, most == 0 ? 0 : starts[most]);
    // One place goes to the ellipsis; the end keeps the larger half, where
    // a file's name and extension are.
    const std::size_t kept = most - 1;
    // With ten code points "abcdefghij" and most 6, kept is 5, head 2 and tail 3: "ab…hij".
    // Cutting at entries of starts never splits a sequence.
    const std::size_t head = kept / 2;
    const std::size_t tail = kept - head;
    return text.substr(0, starts[head]) + "\xE2\x80\xA6" +
           text.substr(starts[starts.size() - tail]);
}
