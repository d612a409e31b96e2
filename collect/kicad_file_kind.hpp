// What kind of KiCad file an archived file must be, and the checks that it
// is one: by the suffix of the path it really has and by its first bytes.
#pragma once
#include <string>

enum class KicadFileKind { any, schematic, project, design_rules };

// The kind a name's suffix claims (.kicad_sch, .kicad_pro, .kicad_dru, any
// A-Z case); `any` for another name.
KicadFileKind kind_of_name(const std::string& name);

// The suffix of `kind` in lower case (".kicad_sch", ...); "" for `any`.
const char* suffix_of(KicadFileKind kind);

// True when `content` is of `kind`: a schematic begins with "(kicad_sch", a
// project file with "{", each after an optional UTF-8 byte-order mark and
// white space; design rules are UTF-8 text without a zero byte. Always for
// `any`.
bool content_is_of(const std::string& content, KicadFileKind kind);
