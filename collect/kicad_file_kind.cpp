/*
 * Tells KiCad files apart by name suffix and checks content by its first bytes, mostly from where
 * start_of_text says the text begins. The suffixes stand only in suffix_of, which kind_of_name
 * searches.
 */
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
    // Equals content.size() when nothing but blanks is there; compare accepts that position and
    // finds no match.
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
        case KicadFileKind::named_sch:
            return ".sch|.kicad_sch";
        case KicadFileKind::any:
            break;
    }
    return "";
}

bool is_kicad5_schematic(const std::string& content) {
    // 23 is the length of the literal and must change with it; shorter content simply compares
    // unequal.
    return content.compare(start_of_text(content), 23, "EESchema Schematic File") == 0;
}

KicadFileKind kind_of_name(const std::string& name) {
    // named_sch is not tried, so "a.sch" gives `any`; a caller has to choose that kind itself.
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
        case KicadFileKind::named_sch:
            // Only these 10 bytes are compared, so "(kicad_sch_x" passes too.
            return content.compare(start_of_text(content), 10, "(kicad_sch") == 0;
        case KicadFileKind::project: {
            // KiCad opens an empty project file with its defaults.
            const std::size_t start = start_of_text(content);
            // The size test must come first: it keeps content[start] within the text.
            return start == content.size() || content[start] == '{';
        }
        case KicadFileKind::design_rules:
            // Rules files hold only the project's own text, in whatever
            // 8-bit encoding the editor saved it.
            return content.find('\0') == std::string::npos;
        case KicadFileKind::any:
            break;
    }
    return true;
}
