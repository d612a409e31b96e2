#include "collect/kicad_file_kind.hpp"

#include <cstddef>

#include "common/text.hpp"

namespace {

// The first byte after a UTF-8 byte-order mark and white space.
std::size_t start_of_text(const std::string& content) {
    std::size_t i = content.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (i < content.size() && (content[i] == ' ' || content[i] == '\t' || content[i] == '\r' ||
                                  content[i] == '\n' || content[i] == '\f' || content[i] == '\v'))
        ++i;
    return i;
}

}  // namespace

const char* suffix_of(KicadFileKind kind) {
    switch (kind) {
        case KicadFileKind::schematic:
            return ".kicad_sch";
        case KicadFileKind::project:
            return ".kicad_pro";
        case KicadFileKind::design_rules:
            return ".kicad_dru";
        case KicadFileKind::any:
            break;
    }
    return "";
}

KicadFileKind kind_of_name(const std::string& name) {
    for (KicadFileKind kind :
         {KicadFileKind::schematic, KicadFileKind::project, KicadFileKind::design_rules}) {
        if (ends_with_ascii_folded(name, suffix_of(kind)))
            return kind;
    }
    return KicadFileKind::any;
}

bool content_is_of(const std::string& content, KicadFileKind kind) {
    switch (kind) {
        case KicadFileKind::schematic:
            return content.compare(start_of_text(content), 10, "(kicad_sch") == 0;
        case KicadFileKind::project:
            return content.compare(start_of_text(content), 1, "{") == 0;
        case KicadFileKind::design_rules:
            return content.find('\0') == std::string::npos && is_valid_utf8(content);
        case KicadFileKind::any:
            break;
    }
    return true;
}

bool is_valid_utf8(const std::string& text) {
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        char32_t value = 0, least = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, value = lead & 0x1F, least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, value = lead & 0x0F, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, value = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (n - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (next & 0x3F);
        }
        if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}
