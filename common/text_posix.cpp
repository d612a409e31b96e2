/*
 * Converts between UTF-8 and UTF-16 by its own arithmetic, without a system call. utf8_to_wide
 * takes code points from decode_utf8 and writes large ones as surrogate pairs; wide_to_utf8 joins
 * the pairs again and leaves the byte encoding to append_utf8. Bad input never stops either loop.
 */
#include "common/text.hpp"

// The same conversions as the Windows system's: ill-formed UTF-8 sequences
// and lone surrogates become U+FFFD.

namespace {

constexpr char32_t replacement = 0xFFFD;

// Decodes one code point at text[i]; advances i past what it consumed.
char32_t decode_utf8(const std::string& text, size_t& i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    size_t length = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07, minimum = 0x10000;
    } else {
        ++i;
        return replacement;
    }
    size_t k = 1;
    for (; k < length; ++k) {
        if (i + k >= text.size() || (byte(i + k) & 0xC0) != 0x80)
            break;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Only the bytes that fitted are skipped, so the byte that broke the sequence is decoded next
    // as a possible lead.
    if (k < length) {
        i += k;
        return replacement;
    }
    i += length;
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return replacement;
    return cp;
}

}  // namespace

std::u16string utf8_to_wide(const std::string& text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t cp = decode_utf8(text, i);
        if (cp >= 0x10000) {
            // The remaining 20 bits are shared out ten and ten: U+1F600 becomes 0xF600, then D83D
            // and DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string wide_to_utf8(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t unit = text[i];
        // The bound is tested before the next unit is read, so a high surrogate at the very end
        // counts as lone.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra increment then skips
            // the low unit.
            append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            append_utf8(out, replacement);
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}
