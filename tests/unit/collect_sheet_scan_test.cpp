#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collect/kicad_file_kind.hpp"
#include "collect/sheet_scan.hpp"

namespace {

TEST(SheetReferences, OnlySheetBlocksNameSheets) {
    struct Case {
        const char* text;
        std::vector<std::string> found;
    };
    const Case cases[] = {
        {"(kicad_sch (sheet (property \"Sheetfile\" \"a.kicad_sch\")))", {"a.kicad_sch"}},
        {"(sheet (property \"Sheet file\" \"six.kicad_sch\" (id 1)))", {"six.kicad_sch"}},
        // A hidden property on a symbol: KiCad never opens it.
        {"(symbol (property \"Sheetfile\" \"../../other/hidden.kicad_sch\" (effects hide)))", {}},
        {"(sheet (symbol (property \"Sheetfile\" \"deeper.kicad_sch\")))", {}},
        {"(text_box \"(sheet (property \\\"Sheetfile\\\" \\\"t.kicad_sch\\\"))\")", {}},
        {"(sheet (property \"Sheetfile\" \"a\\\"b.kicad_sch\") (property \"x\" \")(\")"
         " (property \"Sheetfile\" \"c.kicad_sch\"))",
         {"a\"b.kicad_sch", "c.kicad_sch"}},
        // Lists closed too often do not open a sheet for what follows.
        {"))) (property \"Sheetfile\" \"x.kicad_sch\")", {}},
        {"(sheets (property \"Sheetfile\" \"x.kicad_sch\"))", {}},
        {"(sheet (property \"Sheetfile\" \"open.kicad_sch", {"open.kicad_sch"}},
        {"(sheet (property \"Sheetfile\"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sheet_references(c.text), c.found) << c.text;
}

TEST(SheetReferences, ADeepNestingEndsWithoutAnything) {
    const std::string deep =
        std::string(200000, '(') + "sheet (property \"Sheetfile\" \"d.kicad_sch\")";
    EXPECT_EQ(sheet_references(deep), std::vector<std::string>{"d.kicad_sch"});
    EXPECT_TRUE(sheet_references(std::string(100000, ')')).empty());
}

TEST(LocalReference, AbsoluteNetworkAndDeviceNamesAreRefused) {
    struct Case {
        const char* value;
        bool posix, windows;
    };
    const Case cases[] = {
        {"sub/a.kicad_sch", true, true},
        {"../common/psu.kicad_sch", true, true},
        {"a b.kicad_sch", true, true},
        {"/etc/x.kicad_sch", false, false},
        {"//evil.example/share/x.kicad_sch", false, false},
        {"\\\\evil.example\\share\\x.kicad_sch", false, false},
        {"\\\\.\\pipe\\lumo.kicad_sch", false, false},
        {"\\\\?\\C:\\x.kicad_sch", false, false},
        {"\\x.kicad_sch", false, false},
        {"C:x.kicad_sch", false, false},
        {"c:\\x.kicad_sch", false, false},
        // Only Windows reads these as streams and devices.
        {"sub:stream.kicad_sch", true, false},
        {"CON.kicad_sch", true, false},
        {"con .kicad_sch", true, false},
        {"sub/nul.kicad_sch", true, false},
        {"aux.txt.kicad_sch", true, false},
        {"COM1.kicad_sch", true, false},
        {"lpt9.kicad_sch", true, false},
        {"COM\xC2\xB9.kicad_sch", true, false},
        {"CONOUT$.kicad_sch", true, false},
        {"console.kicad_sch", true, true},
        {"COM10.kicad_sch", true, true},
        {"nul/../x.kicad_sch", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_local_reference(c.value, PathStyle::posix), c.posix) << c.value;
        EXPECT_EQ(is_local_reference(c.value, PathStyle::windows), c.windows) << c.value;
    }
}

TEST(KicadFileKind, ContentAndSuffixMustMatchTheKind) {
    using K = KicadFileKind;
    struct Case {
        K kind;
        std::string content;
        bool ok;
    };
    const Case cases[] = {
        {K::schematic, "(kicad_sch (version 1))", true},
        {K::schematic, "\xEF\xBB\xBF \r\n\t(kicad_sch", true},
        {K::schematic, "(kicad_pcb", false},
        {K::schematic, "", false},
        {K::schematic, "-----BEGIN OPENSSH PRIVATE KEY-----\n", false},
        {K::schematic, "x(kicad_sch", false},
        {K::project, "{\n}", true},
        {K::project, "\xEF\xBB\xBF\n  {", true},
        {K::project, "HOME=/root", false},
        {K::project, "", false},
        {K::design_rules, "(version 1)\n(rule \"x\" (constraint clearance (min 1mm)))", true},
        {K::design_rules, "", true},
        {K::design_rules, std::string("PATH=/bin\0HOME=/root\0", 21), false},
        {K::design_rules, "caf\xC3\xA9", true},
        {K::design_rules, "caf\xE9", false},
        {K::design_rules, "\xC0\xAF", false},          // overlong
        {K::design_rules, "\xED\xA0\x80", false},      // surrogate
        {K::design_rules, "\xF4\x90\x80\x80", false},  // above U+10FFFF
        {K::design_rules, "\xE2\x82", false},          // cut short
        {K::any, std::string("\0\xFF", 2), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(content_is_of(c.content, c.kind), c.ok) << c.content;

    EXPECT_EQ(kind_of_name("sub/a.KiCad_Sch"), K::schematic);
    EXPECT_EQ(kind_of_name("OLD.KICAD_PRO"), K::project);
    EXPECT_EQ(kind_of_name("amp.kicad_dru"), K::design_rules);
    EXPECT_EQ(kind_of_name("amp.kicad_prl"), K::any);
    EXPECT_STREQ(suffix_of(K::schematic), ".kicad_sch");
    EXPECT_STREQ(suffix_of(K::any), "");
}

}  // namespace
