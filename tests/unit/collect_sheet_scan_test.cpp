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
        {"(kicad_sch (sheet (property \"Sheet file\" \"six.kicad_sch\" (id 1))))",
         {"six.kicad_sch"}},
        // A hidden property on a symbol: KiCad never opens it.
        {"(kicad_sch (symbol (property \"Sheetfile\" \"../../other/hidden.kicad_sch\" (effects "
         "hide))))",
         {}},
        {"(kicad_sch (sheet (symbol (property \"Sheetfile\" \"deeper.kicad_sch\"))))", {}},
        {"(kicad_sch (text_box \"(sheet (property \\\"Sheetfile\\\" \\\"t.kicad_sch\\\"))\"))", {}},
        {"(kicad_sch (sheet (property \"Sheetfile\" \"a\\\"b.kicad_sch\") (property \"x\" \")(\")"
         " (property \"Sheetfile\" \"c.kicad_sch\")))",
         {"a\"b.kicad_sch", "c.kicad_sch"}},
        // Sheet blocks count only as items of the schematic itself: one in a
        // library symbol, a placed symbol, a title block or image data, or
        // outside any schematic, names nothing.
        {"(kicad_sch (lib_symbols (symbol \"x\" (sheet (property \"Sheetfile\" "
         "\"l.kicad_sch\")))))",
         {}},
        {"(kicad_sch (symbol (lib_id \"a:b\") (sheet (property \"Sheetfile\" \"p.kicad_sch\"))))",
         {}},
        {"(kicad_sch (title_block (sheet (property \"Sheetfile\" \"t.kicad_sch\"))))", {}},
        {"(kicad_sch (image (data (sheet (property \"Sheetfile\" \"i.kicad_sch\")))))", {}},
        {"(sheet (property \"Sheetfile\" \"bare.kicad_sch\"))", {}},
        {"(kicad_pcb (sheet (property \"Sheetfile\" \"pcb.kicad_sch\")))", {}},
        // Lists closed too often do not open a sheet for what follows.
        {"))) (property \"Sheetfile\" \"x.kicad_sch\")", {}},
        {"(kicad_sch (sheets (property \"Sheetfile\" \"x.kicad_sch\")))", {}},
        {"(kicad_sch (sheet (property \"Sheetfile\" \"open.kicad_sch", {"open.kicad_sch"}},
        {"(kicad_sch (sheet (property \"Sheetfile\"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sheet_references(c.text), c.found) << c.text;
}

// The lists of a sheet that name nothing are passed over by their strings
// and parentheses alone, many bytes at a time: each trap, at every place
// against those steps, still ends its list where a reader byte by byte ends
// it, so that the sheet blocks after it are found and none before it.
TEST(SheetReferences, EveryTrapEndsItsListWhereverItFalls) {
    const std::string traps = "(a \"x)y\") (b \"q\\\")(\") (c \"back\\\\\\\\\") (d \"" +
                              std::string(100, ')') + "\") (e \"" + std::string(90, '\\') +
                              "\\\"(\") (f (g (h \"(sheet (property \\\"Sheetfile\\\" "
                              "\\\"no.kicad_sch\\\"))\"))) \\ \\\\";
    const std::string sheet = "(sheet (property \"Sheetfile\" \"s.kicad_sch\"))";
    for (std::size_t pad = 0; pad < 140; ++pad) {
        SCOPED_TRACE(pad);
        const std::string text = "(kicad_sch (wire " + std::string(pad, ' ') + traps + ") " +
                                 sheet + " (symbol " + traps + std::string(pad, ' ') + traps +
                                 ") " + sheet + ")";
        EXPECT_EQ(sheet_references(text), (std::vector<std::string>{"s.kicad_sch", "s.kicad_sch"}));
        // Cut short inside a skipped list, a string or after a backslash.
        for (const std::size_t cut : {std::size_t{20}, pad + 30, pad + 60, pad + 150})
            EXPECT_TRUE(sheet_references(text.substr(0, std::min(cut, text.size()))).empty());
    }
}

TEST(SheetReferences, ADeepNestingEndsWithoutAnything) {
    const std::string deep =
        std::string(200000, '(') + "sheet (property \"Sheetfile\" \"d.kicad_sch\")";
    EXPECT_TRUE(sheet_references(deep).empty());
    const std::string deep_after = "(kicad_sch " + std::string(200000, '(') +
                                   std::string(200000, ')') +
                                   " (sheet (property \"Sheetfile\" \"d.kicad_sch\")))";
    EXPECT_EQ(sheet_references(deep_after), std::vector<std::string>{"d.kicad_sch"});
    EXPECT_TRUE(sheet_references(std::string(100000, ')')).empty());
}

TEST(ReferenceKind, FullLocalPathsAreFollowedSharesAndDevicesRefused) {
    using R = ReferenceKind;
    struct Case {
        const char* value;
        R posix, windows;
    };
    const R rel = R::relative, abs = R::absolute, no = R::refused;
    const Case cases[] = {
        {"sub/a.kicad_sch", rel, rel},
        {"../common/psu.kicad_sch", rel, rel},
        {"a b.kicad_sch", rel, rel},
        {"", rel, rel},
        // A full local path: '/' on Linux, a drive with a separator on Windows.
        {"/home/me/lib/psu.kicad_sch", abs, no},
        {"C:\\lib\\psu.kicad_sch", no, abs},
        {"c:/lib/psu.kicad_sch", no, abs},
        {"C:\\lib\\..\\psu.kicad_sch", no, abs},
        // Shares, device namespaces, drive-relative and root-relative names.
        {"//evil.example/share/x.kicad_sch", no, no},
        {"\\\\evil.example\\share\\x.kicad_sch", no, no},
        {"\\\\.\\pipe\\lumo.kicad_sch", no, no},
        {"\\\\?\\C:\\x.kicad_sch", no, no},
        {"\\??\\C:\\x.kicad_sch", no, no},
        {"\\x.kicad_sch", no, no},
        // Windows reads a share in "/\\host", Linux a folder named "\\host".
        {"/\\host\\share\\x.kicad_sch", abs, no},
        {"C:x.kicad_sch", no, no},
        {"C:", no, no},
        {"C:\\a:stream.kicad_sch", no, no},
        {"C:\\sub\\CON.kicad_sch", no, no},
        // Only Windows reads these as streams and devices.
        {"sub:stream.kicad_sch", rel, no},
        {"CON.kicad_sch", rel, no},
        {"con .kicad_sch", rel, no},
        {"sub/nul.kicad_sch", rel, no},
        {"aux.txt.kicad_sch", rel, no},
        {"COM1.kicad_sch", rel, no},
        {"lpt9.kicad_sch", rel, no},
        {"COM\xC2\xB9.kicad_sch", rel, no},
        {"CONOUT$.kicad_sch", rel, no},
        {"console.kicad_sch", rel, rel},
        {"COM10.kicad_sch", rel, rel},
        {"nul/../x.kicad_sch", rel, no},
        {"/dev/nul.kicad_sch", abs, no},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reference_kind(c.value, PathStyle::posix), c.posix) << c.value;
        EXPECT_EQ(reference_kind(c.value, PathStyle::windows), c.windows) << c.value;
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
        {K::project, "", true},  // KiCad opens it with its defaults
        {K::project, "\xEF\xBB\xBF \r\n", true},
        {K::design_rules, "(version 1)\n(rule \"x\" (constraint clearance (min 1mm)))", true},
        {K::design_rules, "", true},
        {K::design_rules, std::string("PATH=/bin\0HOME=/root\0", 21), false},
        {K::design_rules, "caf\xC3\xA9", true},
        // Any 8-bit text: an editor may have saved the rules in Latin-1.
        {K::design_rules, "(rule \"caf\xE9\")", true},
        {K::design_rules, "\xC0\xAF\xED\xA0\x80\xE2\x82", true},
        {K::named_sch, "(kicad_sch (version 20231120))", true},
        {K::named_sch, "EESchema Schematic File Version 4\n", false},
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
    EXPECT_STREQ(suffix_of(K::named_sch), ".sch|.kicad_sch");
    EXPECT_TRUE(is_kicad5_schematic("EESchema Schematic File Version 4\nEELAYER 30 0\n"));
    EXPECT_TRUE(is_kicad5_schematic("\xEF\xBB\xBF\r\nEESchema Schematic File Version 2"));
    EXPECT_FALSE(is_kicad5_schematic("(kicad_sch (version 1))"));
    EXPECT_FALSE(is_kicad5_schematic("EESchema-LIBRARY Version 2.4"));
}

}  // namespace
