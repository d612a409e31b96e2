#include "collect/sheet_scan.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/paths.hpp"
#include "common/text.hpp"

namespace {

// The enclosing lists that matter: the schematic itself, a sheet block
// directly in it, and anything else.
enum class ListKind : unsigned char { other, root, sheet };

constexpr std::array<bool, 256> table_of(std::string_view bytes) {
    std::array<bool, 256> table{};
    for (char c : bytes)
        table[static_cast<unsigned char>(c)] = true;
    return table;
}
constexpr auto structural = table_of("\"()");
constexpr auto delimiter = table_of(" \t\r\n\f\v\"()");
constexpr auto blank = table_of(" \t\r\n\f\v");

bool is(const std::array<bool, 256>& table, char c) {
    return table[static_cast<unsigned char>(c)];
}

std::size_t skip_blanks(const std::string& text, std::size_t i) {
    while (i < text.size() && is(blank, text[i]))
        ++i;
    return i;
}

// Reads the quoted string that opens at `i`; returns the index after its
// closing quote (the end of the text when it has none). A backslash takes
// the next byte as it is; a backslash that ends the text is kept.
std::size_t read_string(const std::string& text, std::size_t i, std::string& value) {
    value.clear();
    for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\' && i + 1 < text.size())
            ++i;
        value += text[i];
    }
    return i < text.size() ? i + 1 : i;
}

std::size_t skip_string(const std::string& text, std::size_t i) {
    for (++i; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i + 1;
    }
    return text.size();
}

// Skipping a list: how deep in it, and whether in one of its strings.
struct Skip {
    std::size_t depth = 1;
    bool in_string = false;
};

// Skips bytes from `i` until the list ends (true, `i` after its closing
// parenthesis) or `stop` is reached (false; `i` may pass it by the byte a
// backslash at its end takes).
bool skip_bytes(const std::string& text, std::size_t& i, std::size_t stop, Skip& skip) {
    for (; i < stop; ++i) {
        const char c = text[i];
        if (skip.in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                skip.in_string = false;
        } else if (c == '"') {
            skip.in_string = true;
        } else if (c == '(') {
            ++skip.depth;
        } else if (c == ')' && --skip.depth == 0) {
            ++i;
            return true;
        }
    }
    return false;
}

#if defined(__SSE2__)
// One bit for each of 64 bytes that equals `c`, the first byte lowest.
std::uint64_t bytes_equal(const char* p, char c) {
    const __m128i wanted = _mm_set1_epi8(c);
    std::uint64_t bits = 0;
    for (int k = 0; k < 4; ++k) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        bits |=
            std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)))}
            << (16 * k);
    }
    return bits;
}

// Each bit set when an odd number of bits at or below it are: with the
// quotes' bits, the bytes from an opening quote up to its closing one.
std::uint64_t prefix_parity(std::uint64_t bits) {
    for (int shift = 1; shift < 64; shift *= 2)
        bits ^= bits << shift;
    return bits;
}
#endif

// Skips the rest of a list whose opening parenthesis is behind `i`; returns
// the index after its closing one (the end of the text when it has none).
// Only its strings and parentheses count: the lists inside it can name no
// sheet. Most of a sheet's bytes lie in such lists, so they are taken 64 at
// a time where no backslash is among them.
std::size_t skip_list(const std::string& text, std::size_t i) {
    const std::size_t n = text.size();
    Skip skip;
#if defined(__SSE2__)
    for (; i + 64 <= n;) {
        const char* p = text.data() + i;
        if (bytes_equal(p, '\\') != 0) {
            if (skip_bytes(text, i, i + 64, skip))
                return i;
            continue;
        }
        const std::uint64_t inside =
            prefix_parity(bytes_equal(p, '"')) ^ (skip.in_string ? ~std::uint64_t{0} : 0);
        const std::uint64_t opens = bytes_equal(p, '(') & ~inside;
        const std::uint64_t closes = bytes_equal(p, ')') & ~inside;
        skip.in_string = (inside >> 63) != 0;
        if (skip.depth > static_cast<std::size_t>(std::popcount(closes))) {
            skip.depth = skip.depth + static_cast<std::size_t>(std::popcount(opens)) -
                         static_cast<std::size_t>(std::popcount(closes));
        } else {
            for (std::uint64_t parens = opens | closes; parens != 0; parens &= parens - 1) {
                const int at = std::countr_zero(parens);
                if ((opens >> at & 1) != 0)
                    ++skip.depth;
                else if (--skip.depth == 0)
                    return i + static_cast<std::size_t>(at) + 1;
            }
        }
        i += 64;
    }
#endif
    return skip_bytes(text, i, n, skip) ? i : n;
}

bool is_sheet_file_key(const std::string& key) {
    return key == "Sheetfile" || key == "Sheet file";
}

// The segment's name as Windows sees it for devices: before the first dot,
// without trailing blanks.
bool is_device_name(std::string_view segment) {
    segment = segment.substr(0, segment.find('.'));
    while (!segment.empty() && segment.back() == ' ')
        segment.remove_suffix(1);
    const std::string name = ascii_lower(std::string(segment));
    static const char* const devices[] = {"con",    "prn",     "aux",   "nul",
                                          "conin$", "conout$", "clock$"};
    for (const char* device : devices) {
        if (name == device)
            return true;
    }
    if (name.size() < 4 || (name.compare(0, 3, "com") != 0 && name.compare(0, 3, "lpt") != 0))
        return false;
    const std::string_view number = std::string_view(name).substr(3);
    // COM1 to COM9 and COM0, and the superscript digits Windows also takes.
    return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
           number == "\xC2\xB2" || number == "\xC2\xB3";
}

// Finds the references in file order: stored in `found` while there are at
// most `most`, counted either way.
std::size_t scan_references(const std::string& text, std::size_t most,
                            std::vector<std::string>& found) {
    std::size_t count = 0;
    std::vector<ListKind> open;  // the lists around the current position, outermost first
    std::string key, value;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        // Within any other list, only where it ends matters.
        if (!open.empty() && open.back() == ListKind::other) {
            i = skip_list(text, i);
            open.pop_back();
            continue;
        }
        while (i < n && !is(structural, text[i]))
            ++i;
        if (i >= n)
            break;
        if (text[i] == '"') {
            i = skip_string(text, i);
            continue;
        }
        if (text[i] == ')') {
            if (!open.empty())
                open.pop_back();
            ++i;
            continue;
        }
        const bool in_sheet = !open.empty() && open.back() == ListKind::sheet;
        const std::size_t head = skip_blanks(text, i + 1);
        std::size_t end = head;
        while (end < n && !is(delimiter, text[end]))
            ++end;
        const std::string_view word(text.data() + head, end - head);
        // KiCad reads sheet blocks only where the schematic lists its items:
        // one inside a symbol, a title block or image data names nothing.
        ListKind kind = ListKind::other;
        if (open.empty() && word == "kicad_sch")
            kind = ListKind::root;
        else if (open.size() == 1 && open[0] == ListKind::root && word == "sheet")
            kind = ListKind::sheet;
        open.push_back(kind);
        i = end;
        if (!in_sheet || word != "property")
            continue;
        std::size_t k = skip_blanks(text, end);
        if (k >= n || text[k] != '"')
            continue;
        i = read_string(text, k, key);
        if (!is_sheet_file_key(key))
            continue;
        // As read_quoted_value: the value is the next quoted string unless a
        // list or a line ends first.
        k = i;
        while (k < n && text[k] != '"' && text[k] != ')' && text[k] != '(' && text[k] != '\n')
            ++k;
        if (k < n && text[k] == '"') {
            i = read_string(text, k, value);
            if (++count <= most)
                found.push_back(value);
            else if (count == most + 1)
                std::vector<std::string>().swap(found);
        }
    }
    return count;
}

}  // namespace

std::vector<std::string> sheet_references(const std::string& text) {
    std::vector<std::string> found;
    scan_references(text, SIZE_MAX, found);
    return found;
}

std::size_t sheet_references(const std::string& text, std::size_t most,
                             std::vector<std::string>& found) {
    found.clear();
    return scan_references(text, most, found);
}

ReferenceKind reference_kind(const std::string& value, PathStyle style) {
    if (value.empty())
        return ReferenceKind::relative;
    const char first = value[0];
    if (style == PathStyle::posix) {
        // "//host" and a leading '\' (a share spelled for Windows) stay out.
        if (first == '\\' || starts_with_drive(value))
            return ReferenceKind::refused;
        if (first == '/')
            return value.size() > 1 && value[1] == '/' ? ReferenceKind::refused
                                                       : ReferenceKind::absolute;
        return ReferenceKind::relative;
    }
    // Windows: only "C:\" or "C:/" is a local full path. A leading
    // separator is a share, a device namespace or the root of whichever
    // drive is current; "C:x" is relative to a folder the user cannot see.
    ReferenceKind kind = ReferenceKind::relative;
    std::string rest = value;
    if (first == '/' || first == '\\')
        return ReferenceKind::refused;
    if (starts_with_drive(value)) {
        if (value.size() < 3 || (value[2] != '\\' && value[2] != '/'))
            return ReferenceKind::refused;
        kind = ReferenceKind::absolute;
        rest = value.substr(3);
    }
    // Any other ':' opens an alternate data stream.
    if (rest.find(':') != std::string::npos)
        return ReferenceKind::refused;
    for (const std::string& segment : split_path(rest, style)) {
        if (is_device_name(segment))
            return ReferenceKind::refused;
    }
    return kind;
}
