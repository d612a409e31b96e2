// What kind of KiCad file an archived file must be, and the checks that it
// is one: by the suffix of the path it really has and by its first bytes.
#pragma once
#include <string>

// `named_sch`: a sub-sheet named ".sch" (kept by projects converted from
// KiCad 5) whose content is a schematic of today's form.
enum class KicadFileKind { any, schematic, project, design_rules, named_sch };

// The kind a name's suffix claims (.kicad_sch, .kicad_pro, .kicad_dru, any
// A-Z case); `any` for another name.
KicadFileKind kind_of_name(const std::string& name);

// The suffix of `kind` in lower case (".kicad_sch", ...), as
// read_file_checked takes it: for `named_sch` either ".sch" or
// ".kicad_sch" ("|" between them); "" for `any`.
const char* suffix_of(KicadFileKind kind);

// True when `content` is of `kind`: a schematic (either name) begins with
// "(kicad_sch", after an optional UTF-8 byte-order mark and white space; a
// project file is empty or begins with "{" in the same way; design rules are
// text without a zero byte. Always for `any`.
bool content_is_of(const std::string& content, KicadFileKind kind);

// True when `content` is a schematic as KiCad 5 wrote it: it begins with
// "EESchema Schematic File" after an optional byte-order mark and white space.
bool is_kicad5_schematic(const std::string& content);
