#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "collect/sheet_walk.hpp"
#include "collect_test_support.hpp"
#include "common/paths.hpp"

using namespace test_support;

namespace {

struct QuotedCase {
    const char* name;
    std::string text;
    size_t offset;
    bool found;
    std::string value;
};

TEST(ReadQuotedValue, FindsTheValueAfterTheKey) {
    const QuotedCase cases[] = {
        {"plain", R"( "sub.kicad_sch" (at 1 2))", 0, true, "sub.kicad_sch"},
        {"blanks and tabs before the quote", "  \t\"a\"", 0, true, "a"},
        {"parenthesis before the quote", R"() "a")", 0, false, ""},
        {"line feed before the quote", "\n\"a\"", 0, false, ""},
        {"carriage return is not a stop", "\r\"a\"", 0, true, "a"},
        {"text ends before a quote", "   ", 0, false, ""},
        {"offset at the end", "\"a\"", 3, false, ""},
        {"empty value", R"("")", 0, true, ""},
        {"escaped quote", R"("we\"ird")", 0, true, "we\"ird"},
        {"two backslashes give one", R"("a\\b")", 0, true, "a\\b"},
        {"backslash before a letter", R"("a\b")", 0, true, "ab"},
        {"missing closing quote runs to the end", "\"tail.kicad_sch", 0, true, "tail.kicad_sch"},
        {"backslash as the last byte stays", "\"tail\\", 0, true, "tail\\"},
        {"starts at the offset", R"("x" "y")", 3, true, "y"},
        {"UTF-8 bytes pass through", "\"sch\xC3\xA9ma\"", 0, true, "sch\xC3\xA9ma"},
    };
    for (const QuotedCase& c : cases) {
        std::string value = "untouched";
        EXPECT_EQ(read_quoted_value(c.text, c.offset, value), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(value, c.value) << c.name;
        }
    }
}

TEST(FoldCase, ComparesPathsAsEachSystemDoes) {
    // Linux file systems tell A from a; on Windows only A-Z are folded.
    struct Case {
        std::u16string path, windows, posix;
    };
    const Case cases[] = {
        {u"C:\\Proj\\\u00C4B.kicad_sch", u"c:\\proj\\\u00C4b.kicad_sch",
         u"C:\\Proj\\\u00C4B.kicad_sch"},
        {u"/Proj/\u00C4B.kicad_sch", u"/proj/\u00C4b.kicad_sch", u"/Proj/\u00C4B.kicad_sch"},
        // The neighbours of A-Z and a-z stay.
        {u"@AZ[`az{", u"@az[`az{", u"@AZ[`az{"},
        {u"", u"", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fold_case(c.path, PathStyle::windows), c.windows) << path_text(c.path);
        EXPECT_EQ(fold_case(c.path, PathStyle::posix), c.posix) << path_text(c.path);
    }
}

TEST(RootSheetIsFullPath, DrivesOnlyWithWindowsRules) {
    struct Case {
        std::u16string value;
        bool windows, posix;
    };
    const Case cases[] = {
        {u"amp.kicad_sch", false, false},
        {u"sub/amp.kicad_sch", false, false},
        {u"", false, false},
        {u"/home/ann/amp/amp.kicad_sch", false, true},  // Windows joins it to the project
        {u"\\Users\\ann\\amp.kicad_sch", true, false},
        {u"\\\\server\\share\\amp.kicad_sch", true, false},
        {u"C:\\amp\\amp.kicad_sch", true, false},
        {u"c:amp.kicad_sch", true, false},
        {u"1:amp.kicad_sch", false, false},
        {u"\u00C4:amp.kicad_sch", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(root_sheet_is_full_path(c.value, PathStyle::windows), c.windows)
            << path_text(c.value);
        EXPECT_EQ(root_sheet_is_full_path(c.value, PathStyle::posix), c.posix)
            << path_text(c.value);
    }
}

TEST(ArchiveNameFor, NamesNothingThatLeavesTheArchiveFolder) {
    struct Case {
        std::u16string path;
        std::string name;
        bool outside;
    };
    // A path that could not be made absolute may still hold "..".
    const Case cases[] = {
        {u"/p/sub/a.kicad_sch", "sub/a.kicad_sch", false},
        {u"/p/a/../../etc/x.kicad_sch", "x.kicad_sch", true},
        {u"/p/../x.kicad_sch", "x.kicad_sch", true},
        {u"/p//x.kicad_sch", "x.kicad_sch", true},
        {u"/p/..x.kicad_sch", "..x.kicad_sch", false},
        {u"/p", "p", true},
        {u"/q/x.kicad_sch", "x.kicad_sch", true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> outside;
        EXPECT_EQ(archive_name_for(c.path, u"/p/", outside), c.name) << path_text(c.path);
        EXPECT_EQ(outside, c.outside ? std::vector<std::string>{path_text(c.path)}
                                     : std::vector<std::string>{})
            << path_text(c.path);
    }
}

TEST(ArchiveNameFor, SeparatorsAndCaseByStyle) {
    struct Case {
        PathStyle style;
        std::u16string path, prefix;
        std::string name;
        bool outside;
    };
    const PathStyle win = PathStyle::windows, posix = PathStyle::posix;
    const Case cases[] = {
        // Windows: either separator, A-Z folded against the folded prefix.
        {win, u"C:\\P\\Sub\\a.kicad_sch", u"c:\\p\\", "Sub/a.kicad_sch", false},
        {win, u"C:\\p\\sub/b.kicad_sch", u"c:\\p\\", "sub/b.kicad_sch", false},
        {win, u"C:\\p\\a\\..\\..\\x.kicad_sch", u"c:\\p\\", "x.kicad_sch", true},
        {win, u"C:\\p\\..x.kicad_sch", u"c:\\p\\", "..x.kicad_sch", false},
        {win, u"D:\\q/dir\\y.kicad_sch", u"c:\\p\\", "y.kicad_sch", true},
        {win, u"C:\\p\\\\z.kicad_sch", u"c:\\p\\", "z.kicad_sch", true},
        // Linux: '\\' is a byte of the name and becomes '_'; case counts.
        {posix, u"/p/back\\slash.kicad_sch", u"/p/", "back_slash.kicad_sch", false},
        {posix, u"/p/..\\x.kicad_sch", u"/p/", ".._x.kicad_sch", false},
        {posix, u"/q/dir\\x.kicad_sch", u"/p/", "dir_x.kicad_sch", true},
        {posix, u"/P/a.kicad_sch", u"/p/", "a.kicad_sch", true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> outside;
        EXPECT_EQ(archive_name_for(c.path, c.prefix, outside, c.style), c.name)
            << path_text(c.path);
        EXPECT_EQ(outside, c.outside ? std::vector<std::string>{path_text(c.path)}
                                     : std::vector<std::string>{})
            << path_text(c.path);
    }
}

// One hierarchy on disk: files under the fixture folder, "$ROOT" in their text
// standing for the fixture folder itself. The project lies in ROOT/proj.
struct WalkCase {
    const char* name;
    std::map<std::string, std::string> files;  // path below ROOT -> content
    std::string root_sheet;
    std::vector<std::string> names;    // expected entry names, in order
    std::vector<std::string> sources;  // their files, below ROOT
    std::vector<std::string> outside;  // expected outside paths, below ROOT
};

std::string replace_root(std::string text, const std::string& root) {
    for (size_t at; (at = text.find("$ROOT")) != std::string::npos;)
        text.replace(at, 5, root);
    return text;
}

struct WalkResult {
    std::vector<std::string> names, sources, outside, skipped, unreadable, not_local, not_kicad,
        kicad5;
    std::string unreadable_root, not_kicad_root, kicad5_root;
    bool too_many = false;
    std::string handed_over;  // where the files handed over differ from the list, if they do
};

// The files handed over must be those of the list, in its order, with the
// bytes they hold, and the final name of each file of the project; an
// outside file's name is left open.
std::string handed_over_mismatch(const std::vector<SubmitFile>& files, const WalkNotes& notes,
                                 const std::vector<std::pair<std::string, std::string>>& handed) {
    if (handed.size() != files.size())
        return std::to_string(handed.size()) + " handed over, " + std::to_string(files.size()) +
               " in the list";
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string path = path_text(files[i].source_path);
        const bool outside = std::find(notes.outside.kept.begin(), notes.outside.kept.end(),
                                       path) != notes.outside.kept.end();
        if (handed[i].first != (outside ? "" : files[i].archive_name))
            return "name of " + files[i].archive_name + ": \"" + handed[i].first + "\"";
        if (handed[i].second != read_bytes(path))
            return "bytes of " + files[i].archive_name;
    }
    return "";
}

WalkResult walk(const TempFolder& tmp, const std::string& folder, const std::string& root_sheet) {
    WalkNotes notes;
    WalkResult r;
    auto below = [&](const std::string& path) {
        return fs::path(path).lexically_relative(tmp.path).string();
    };
    std::vector<std::pair<std::string, std::string>> handed;
    const std::vector<SubmitFile> files =
        walk_sheet_hierarchy(folder, root_sheet, notes,
                             [&](const std::string& name, std::string&& bytes, bool readable) {
                                 handed.emplace_back(name, readable ? bytes : "(not readable)");
                             });
    for (const SubmitFile& f : files) {
        r.names.push_back(f.archive_name);
        r.sources.push_back(below(path_text(f.source_path)));
    }
    r.handed_over = handed_over_mismatch(files, notes, handed);
    for (const std::string& o : notes.outside)
        r.outside.push_back(below(o));
    for (const std::string& u : notes.unreadable)
        r.unreadable.push_back(below(u));
    for (const std::string& u : notes.not_kicad)
        r.not_kicad.push_back(below(u));
    for (const std::string& u : notes.kicad5)
        r.kicad5.push_back(below(u));
    if (!notes.kicad5_root.empty())
        r.kicad5_root = below(notes.kicad5_root);
    r.skipped = notes.skipped.kept;
    r.not_local = notes.not_local.kept;
    r.too_many = notes.too_many;
    if (!notes.unreadable_root.empty())
        r.unreadable_root = below(notes.unreadable_root);
    if (!notes.not_kicad_root.empty())
        r.not_kicad_root = below(notes.not_kicad_root);
    return r;
}

const std::vector<WalkCase>& walk_cases() {
    static const std::vector<WalkCase> cases = {
        {"depth first, last-named sheet first",
         {{"proj/r.kicad_sch", schematic_naming({"a.kicad_sch", "b.kicad_sch"})},
          {"proj/a.kicad_sch", schematic_naming({"c.kicad_sch"})},
          {"proj/b.kicad_sch", schematic_naming({})},
          {"proj/c.kicad_sch", schematic_naming({})}},
         "r.kicad_sch",
         {"r.kicad_sch", "b.kicad_sch", "a.kicad_sch", "c.kicad_sch"},
         {"proj/r.kicad_sch", "proj/b.kicad_sch", "proj/a.kicad_sch", "proj/c.kicad_sch"},
         {}},
        {"shared and cyclic sheets are taken once",
         {{"proj/r.kicad_sch", schematic_naming({"a.kicad_sch", "b.kicad_sch", "a.kicad_sch"})},
          {"proj/a.kicad_sch", schematic_naming({"b.kicad_sch", "r.kicad_sch", "./a.kicad_sch"})},
          {"proj/b.kicad_sch", schematic_naming({"a.kicad_sch", "../proj/r.kicad_sch"})}},
         "r.kicad_sch",
         {"r.kicad_sch", "a.kicad_sch", "b.kicad_sch"},
         {"proj/r.kicad_sch", "proj/a.kicad_sch", "proj/b.kicad_sch"},
         {}},
        {"paths that differ in letter case are two files here",
         {{"proj/r.kicad_sch", schematic_naming({"Sub.kicad_sch", "sub.kicad_sch"})},
          {"proj/Sub.kicad_sch", schematic_naming({})},
          {"proj/sub.kicad_sch", schematic_naming({})}},
         "r.kicad_sch",
         // One entry name, though, for archives unpacked where case does not count.
         {"r.kicad_sch", "sub.kicad_sch", "Sub~2.kicad_sch"},
         {"proj/r.kicad_sch", "proj/sub.kicad_sch", "proj/Sub.kicad_sch"},
         {}},
        {"a parenthesis, a line break or an empty value names no sheet",
         {{"proj/r.kicad_sch",
           "(kicad_sch (sheet\n"
           "(property \"Sheetfile\" ) \"x.kicad_sch\"\n(property \"Sheetfile\"\n \"x.kicad_sch\")\n"
           "(property \"Sheetfile\" \"\")\n(property \"SheetFile\" \"x.kicad_sch\")\n"
           "(property Sheetfile \"x.kicad_sch\")\n"
           "(property \"Sheetfile\" (at 1 2) \"x.kicad_sch\")))\n"},
          {"proj/x.kicad_sch", schematic_naming({})}},
         "r.kicad_sch",
         {"r.kicad_sch"},
         {"proj/r.kicad_sch"},
         {}},
        {"values are relative to the folder of the sheet that names them",
         {{"proj/r.kicad_sch", schematic_naming({"sub/filter.kicad_sch"})},
          {"proj/sub/filter.kicad_sch", schematic_naming({"deep/stage.kicad_sch"})},
          {"proj/sub/deep/stage.kicad_sch", schematic_naming({})}},
         "r.kicad_sch",
         {"r.kicad_sch", "sub/filter.kicad_sch", "sub/deep/stage.kicad_sch"},
         {"proj/r.kicad_sch", "proj/sub/filter.kicad_sch", "proj/sub/deep/stage.kicad_sch"},
         {}},
        {"a sheet outside the project gets its bare name and is listed",
         {{"proj/r.kicad_sch", schematic_naming({"../common/psu.kicad_sch"})},
          {"common/psu.kicad_sch", schematic_naming({})}},
         "r.kicad_sch",
         {"r.kicad_sch", "psu.kicad_sch"},
         {"proj/r.kicad_sch", "common/psu.kicad_sch"},
         {"common/psu.kicad_sch"}},
        {"a folder whose name only begins like the project's is outside",
         {{"proj/r.kicad_sch", schematic_naming({"../proj2/x.kicad_sch"})},
          {"proj2/x.kicad_sch", schematic_naming({})}},
         "r.kicad_sch",
         {"r.kicad_sch", "x.kicad_sch"},
         {"proj/r.kicad_sch", "proj2/x.kicad_sch"},
         {"proj2/x.kicad_sch"}},
        {"two outside sheets with one name: the later one is numbered",
         {{"proj/r.kicad_sch", schematic_naming({"../x/psu.kicad_sch", "../y/psu.kicad_sch"})},
          {"x/psu.kicad_sch", schematic_naming({})},
          {"y/psu.kicad_sch", schematic_naming({})}},
         "r.kicad_sch",
         {"r.kicad_sch", "psu.kicad_sch", "psu~2.kicad_sch"},
         {"proj/r.kicad_sch", "y/psu.kicad_sch", "x/psu.kicad_sch"},
         {"y/psu.kicad_sch", "x/psu.kicad_sch"}},
        {"escaped quote and backslash are part of the file name",
         {{"proj/r.kicad_sch",
           schematic_naming({"we\\\"ird.kicad_sch", "back\\\\slash.kicad_sch"})},
          {"proj/we\"ird.kicad_sch", schematic_naming({})},
          {"proj/back\\slash.kicad_sch", schematic_naming({})}},
         "r.kicad_sch",
         // A backslash is part of a Linux file name; readers would take it
         // for a separator, so it becomes '_' (Windows: the separator, '/').
         {"r.kicad_sch",
          native_path_style == PathStyle::windows ? "back/slash.kicad_sch" : "back_slash.kicad_sch",
          "we\"ird.kicad_sch"},
         {"proj/r.kicad_sch", "proj/back\\slash.kicad_sch", "proj/we\"ird.kicad_sch"},
         {}},
        {"a value without its closing quote runs to the end of the file",
         {{"proj/r.kicad_sch", "(kicad_sch (sheet (property \"Sheetfile\" \"tail.kicad_sch"},
          {"proj/tail.kicad_sch", schematic_naming({})}},
         "r.kicad_sch",
         {"r.kicad_sch", "tail.kicad_sch"},
         {"proj/r.kicad_sch", "proj/tail.kicad_sch"},
         {}},
        {"KiCad 6 names sheets with \"Sheet file\"; both spellings in file order",
         {{"proj/r.kicad_sch", schematic_naming({"six.kicad_sch"}, "Sheet file") +
                                   schematic_naming({"seven.kicad_sch"})},
          {"proj/six.kicad_sch", schematic_naming({"deeper.kicad_sch"}, "Sheet file")},
          {"proj/seven.kicad_sch", schematic_naming({})},
          {"proj/deeper.kicad_sch", schematic_naming({})}},
         "r.kicad_sch",
         {"r.kicad_sch", "seven.kicad_sch", "six.kicad_sch", "deeper.kicad_sch"},
         {"proj/r.kicad_sch", "proj/seven.kicad_sch", "proj/six.kicad_sch",
          "proj/deeper.kicad_sch"},
         {}},
        {"only the property lists of sheet blocks name sheets",
         {{"proj/r.kicad_sch",
           "(kicad_sch \"Sheetfile\" \"a.kicad_sch\" (property \"Sheetfile\" \"a.kicad_sch\")\n"
           "(symbol (property \"Sheetfile\" \"a.kicad_sch\" (effects hide)))\n"
           "(text_box \"(sheet (property \\\"Sheetfile\\\" \\\"a.kicad_sch\\\"))\")\n"
           "(sheet (uuid \"1\") (symbol (property \"Sheetfile\" \"a.kicad_sch\")))\n"
           "(sheet (property \"Sheetname\" \"Sheetfile\") (property \"Sheet file\" "
           "\"c.kicad_sch\"))\n"
           "( sheet\t(property\n\"Sheetfile\" \"b.kicad_sch\")))"},
          {"proj/a.kicad_sch", schematic_naming({})},
          {"proj/b.kicad_sch", schematic_naming({})},
          {"proj/c.kicad_sch", schematic_naming({})}},
         "r.kicad_sch",
         {"r.kicad_sch", "b.kicad_sch", "c.kicad_sch"},
         {"proj/r.kicad_sch", "proj/b.kicad_sch", "proj/c.kicad_sch"},
         {}},
        {"a full local path is followed, outside the project as an outside sheet",
         {{"proj/sub/r.kicad_sch",
           schematic_naming({"$ROOT/lib/abs.kicad_sch", "$ROOT/proj/in.kicad_sch"})},
          {"lib/abs.kicad_sch", schematic_naming({})},
          {"proj/in.kicad_sch", schematic_naming({})}},
         "sub/r.kicad_sch",
         {"sub/r.kicad_sch", "in.kicad_sch", "abs.kicad_sch"},
         {"proj/sub/r.kicad_sch", "proj/in.kicad_sch", "lib/abs.kicad_sch"},
         {"lib/abs.kicad_sch"}},
        {"a .sch sub-sheet of today's form is followed under its own name",
         {{"proj/r.kicad_sch", schematic_naming({"sub/old.sch", "UP.SCH"})},
          {"proj/sub/old.sch", schematic_naming({"deeper.sch"})},
          {"proj/sub/deeper.sch", "\xEF\xBB\xBF\n(kicad_sch (version 20231120))"},
          {"proj/UP.SCH", schematic_naming({})}},
         "r.kicad_sch",
         {"r.kicad_sch", "UP.SCH", "sub/old.sch", "sub/deeper.sch"},
         {"proj/r.kicad_sch", "proj/UP.SCH", "proj/sub/old.sch", "proj/sub/deeper.sch"},
         {}},
        {"sheet blocks inside a symbol, a placed symbol or a title block name nothing",
         {{"proj/r.kicad_sch",
           "(kicad_sch (version 20231120)\n"
           "(lib_symbols (symbol \"x:y\" (sheet (property \"Sheetfile\" \"../o/l.kicad_sch\"))))\n"
           "(symbol (lib_id \"x:y\") (sheet (property \"Sheetfile\" \"../o/p.kicad_sch\")))\n"
           "(title_block (sheet (property \"Sheetfile\" \"../o/t.kicad_sch\")))\n"
           "(image (data (sheet (property \"Sheetfile\" \"../o/i.kicad_sch\"))))\n"
           "(sheet (property \"Sheetfile\" \"in.kicad_sch\")))\n"},
          {"o/l.kicad_sch", schematic_naming({})},
          {"o/p.kicad_sch", schematic_naming({})},
          {"o/t.kicad_sch", schematic_naming({})},
          {"o/i.kicad_sch", schematic_naming({})},
          {"proj/in.kicad_sch", schematic_naming({})}},
         "r.kicad_sch",
         {"r.kicad_sch", "in.kicad_sch"},
         {"proj/r.kicad_sch", "proj/in.kicad_sch"},
         {}},
        {"an empty project file and Latin-1 design rules are taken",
         {{"proj/r.kicad_sch", schematic_naming({})},
          {"proj/r.kicad_pro", ""},
          {"proj/r.kicad_dru", "(version 1)\n# R\xE9sistance\n"}},
         "r.kicad_sch",
         {"r.kicad_sch", "r.kicad_dru", "r.kicad_pro"},
         {"proj/r.kicad_sch", "proj/r.kicad_dru", "proj/r.kicad_pro"},
         {}},
        {"a missing sheet is left out",
         {{"proj/r.kicad_sch", schematic_naming({"gone.kicad_sch", "here.kicad_sch"})},
          {"proj/here.kicad_sch", schematic_naming({})}},
         "r.kicad_sch",
         {"r.kicad_sch", "here.kicad_sch"},
         {"proj/r.kicad_sch", "proj/here.kicad_sch"},
         {}},
        {"without its root sheet nothing is taken, not even the project file",
         {{"proj/amp.kicad_pro", "{}"}, {"proj/other.kicad_sch", schematic_naming({})}},
         "amp.kicad_sch",
         {},
         {},
         {}},
    };
    return cases;
}

TEST(SheetWalk, FollowsTheHierarchy) {
    for (const WalkCase& c : walk_cases()) {
        TempFolder tmp;
        for (const auto& [path, content] : c.files)
            write_bytes(tmp.path / path, replace_root(content, tmp.path.string()));
        WalkResult r = walk(tmp, (tmp.path / "proj").string(), c.root_sheet);
        // The folder's project files come in the listing's order.
        std::vector<std::string> names = r.names, sources = r.sources;
        auto first_project_file = [](std::vector<std::string>& list) {
            return std::find_if(list.begin(), list.end(), [](const std::string& name) {
                return name.ends_with(".kicad_pro") || name.ends_with(".kicad_dru");
            });
        };
        std::sort(first_project_file(names), names.end());
        std::sort(first_project_file(sources), sources.end());
        EXPECT_EQ(names, c.names) << c.name;
        EXPECT_EQ(sources, c.sources) << c.name;
        EXPECT_EQ(r.outside, c.outside) << c.name;
        EXPECT_EQ(r.handed_over, "") << c.name;
    }
}

TEST(SheetWalk, ARootSheetGivenByItsFullPathIsTheSameSheet) {
    TempFolder tmp;
    write_bytes(tmp.path / "proj/r.kicad_sch", schematic_naming({"sub/a.kicad_sch"}));
    write_bytes(tmp.path / "proj/sub/a.kicad_sch", schematic_naming({}));
    WalkResult bare = walk(tmp, (tmp.path / "proj").string(), "r.kicad_sch");
    WalkResult full =
        walk(tmp, (tmp.path / "proj").string(), (tmp.path / "proj/r.kicad_sch").string());
    EXPECT_EQ(full.names, (std::vector<std::string>{"r.kicad_sch", "sub/a.kicad_sch"}));
    EXPECT_EQ(full.names, bare.names);
    EXPECT_EQ(full.sources, bare.sources);
    EXPECT_TRUE(full.outside.empty());
}

TEST(SheetWalk, TrailingSeparatorsDoNotChangeTheResult) {
    TempFolder tmp;
    write_bytes(tmp.path / "proj/r.kicad_sch",
                schematic_naming({"sub/a.kicad_sch", "../ext.kicad_sch"}));
    write_bytes(tmp.path / "proj/sub/a.kicad_sch", schematic_naming({}));
    write_bytes(tmp.path / "ext.kicad_sch", schematic_naming({}));
    write_bytes(tmp.path / "proj/p.kicad_pro", "{}");
    WalkResult plain = walk(tmp, (tmp.path / "proj").string(), "r.kicad_sch");
    ASSERT_EQ(plain.names, (std::vector<std::string>{"r.kicad_sch", "ext.kicad_sch",
                                                     "sub/a.kicad_sch", "p.kicad_pro"}));
    for (const char* tail : {"/", "//"}) {
        WalkResult r = walk(tmp, (tmp.path / "proj").string() + tail, "r.kicad_sch");
        EXPECT_EQ(r.names, plain.names) << tail;
        EXPECT_EQ(r.sources, plain.sources) << tail;
        EXPECT_EQ(r.outside, plain.outside) << tail;
    }
}

TEST(SheetWalk, TakesProjectFilesOfTheFolderAfterTheSheets) {
    TempFolder tmp;
    write_bytes(tmp.path / "proj/r.kicad_sch", schematic_naming({"s.kicad_sch"}));
    write_bytes(tmp.path / "proj/s.kicad_sch", schematic_naming({}));
    for (const char* name :
         {"amp.kicad_pro", "OLD.KICAD_PRO", "amp.kicad_dru", ".kicad_pro", "amp.kicad_pro.bak",
          "amp.kicad_prl", "sub/nested.kicad_pro", "folder.kicad_pro/inner.kicad_sch"}) {
        write_bytes(tmp.path / "proj" / name, "{}");
    }
    WalkResult r = walk(tmp, (tmp.path / "proj").string(), "r.kicad_sch");
    ASSERT_GE(r.names.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(r.names.begin(), r.names.begin() + 2),
              (std::vector<std::string>{"r.kicad_sch", "s.kicad_sch"}));
    // The listing order is the file system's; the set is fixed.
    std::vector<std::string> project(r.names.begin() + 2, r.names.end());
    std::sort(project.begin(), project.end());
    EXPECT_EQ(project,
              (std::vector<std::string>{"OLD.KICAD_PRO", "amp.kicad_dru", "amp.kicad_pro"}));
    for (size_t i = 2; i < r.names.size(); ++i)
        EXPECT_EQ(r.sources[i], "proj/" + r.names[i]);
    EXPECT_TRUE(r.outside.empty());
}

TEST(SheetWalk, AProjectFileNamedAsASheetIsTakenOnceAsAProjectFile) {
    TempFolder tmp;
    write_bytes(tmp.path / "proj/r.kicad_sch", schematic_naming({"odd.kicad_pro"}));
    write_bytes(tmp.path / "proj/odd.kicad_pro", "{}");
    WalkResult r = walk(tmp, (tmp.path / "proj").string(), "r.kicad_sch");
    EXPECT_EQ(r.names, (std::vector<std::string>{"r.kicad_sch", "odd.kicad_pro"}));
    EXPECT_EQ(r.skipped, (std::vector<std::string>{"odd.kicad_pro"}));
}

TEST(SheetWalk, FollowsOnlySchematicsAndNotesWhatItLeftOut) {
    TempFolder tmp;
    write_bytes(tmp.path / "secret.txt", "key");
    write_bytes(tmp.path / "proj/notes.txt", "text");
    write_bytes(tmp.path / "proj/UP.KICAD_SCH", schematic_naming({}));
    const std::vector<std::string> values = {
        "/etc/passwd",
        "../../../../../../etc/hostname",
        "../secret.txt",
        "notes.txt",
        "UP.KICAD_SCH",           // any A-Z case is a schematic
        "notes.txt/.kicad_sch2",  // the suffix must end the name
        "gone.kicad_sch",
        "../secret.txt",  // listed once
        "$ROOT/proj/missing.kicad_sch",
        "//host/share/x.kicad_sch",
    };
    std::string text = schematic_naming(values);
    for (size_t at; (at = text.find("$ROOT")) != std::string::npos;)
        text.replace(at, 5, tmp.path.string());
    write_bytes(tmp.path / "proj/r.kicad_sch", text);
    WalkResult r = walk(tmp, (tmp.path / "proj").string(), "r.kicad_sch");
    EXPECT_EQ(r.names, (std::vector<std::string>{"r.kicad_sch", "UP.KICAD_SCH"}));
    EXPECT_EQ(r.skipped,
              (std::vector<std::string>{"/etc/passwd", "../../../../../../etc/hostname",
                                        "../secret.txt", "notes.txt", "notes.txt/.kicad_sch2"}));
    EXPECT_EQ(r.unreadable,
              (std::vector<std::string>{"proj/missing.kicad_sch", "proj/gone.kicad_sch"}));
    EXPECT_EQ(r.not_local, (std::vector<std::string>{"//host/share/x.kicad_sch"}));
    EXPECT_EQ(r.unreadable_root, "");
    EXPECT_TRUE(r.outside.empty());

    WalkResult rootless = walk(tmp, (tmp.path / "proj").string(), "none.kicad_sch");
    EXPECT_TRUE(rootless.names.empty());
    EXPECT_EQ(rootless.unreadable_root, "proj/none.kicad_sch");
    EXPECT_TRUE(rootless.unreadable.empty());
}

TEST(SheetWalk, FilesAreJudgedByWhatTheyAreAndWhereLinksLead) {
    TempFolder tmp;
    const fs::path proj = tmp.path / "proj";
    write_bytes(tmp.path / "home/.ssh/id_rsa", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
    write_bytes(tmp.path / "shared/common.kicad_sch", schematic_naming({}));
    write_bytes(tmp.path / "shared/named.txt", schematic_naming({}));
    write_bytes(tmp.path / "shared/target.kicad_sch", schematic_naming({}));
    write_bytes(tmp.path / "shared/x.kicad_pro", "not json");
    write_bytes(proj / "r.kicad_sch",
                schematic_naming({"psu.kicad_sch", "common.kicad_sch", "named.kicad_sch",
                                  "hard.kicad_sch", "fifo.kicad_sch", "tty.kicad_sch"}));
    fs::create_symlink("../home/.ssh/id_rsa", proj / "psu.kicad_sch");
    fs::create_symlink(tmp.path / "shared/common.kicad_sch", proj / "common.kicad_sch");
    fs::create_symlink("../shared/named.txt", proj / "named.kicad_sch");
    fs::create_hard_link(tmp.path / "shared/target.kicad_sch", proj / "hard.kicad_sch");
    ASSERT_EQ(mkfifo((proj / "fifo.kicad_sch").c_str(), 0600), 0);
    fs::create_symlink("/dev/tty", proj / "tty.kicad_sch");
    fs::create_symlink("/proc/self/environ", proj / "notes.kicad_dru");
    fs::create_symlink("../shared/x.kicad_pro", proj / "p.kicad_pro");

    WalkResult r = walk(tmp, proj.string(), "r.kicad_sch");
    EXPECT_EQ(r.names,
              (std::vector<std::string>{"r.kicad_sch", "hard.kicad_sch", "common.kicad_sch"}));
    // A link to a real schematic elsewhere is an outside sheet, read where it is.
    EXPECT_EQ(r.sources, (std::vector<std::string>{"proj/r.kicad_sch", "proj/hard.kicad_sch",
                                                   "shared/common.kicad_sch"}));
    EXPECT_EQ(r.outside, (std::vector<std::string>{"shared/common.kicad_sch"}));
    // Without a controlling terminal /dev/tty cannot even be opened.
    std::vector<std::string> refused = r.not_kicad;
    refused.insert(refused.end(), r.unreadable.begin(), r.unreadable.end());
    std::sort(refused.begin(), refused.end());
    EXPECT_EQ(refused, (std::vector<std::string>{"proj/fifo.kicad_sch", "proj/named.kicad_sch",
                                                 "proj/notes.kicad_dru", "proj/p.kicad_pro",
                                                 "proj/psu.kicad_sch", "proj/tty.kicad_sch"}));
}

TEST(SheetWalk, ASchNamedSheetIsTakenOnlyWithTodaysContent) {
    TempFolder tmp;
    const fs::path proj = tmp.path / "proj";
    write_bytes(tmp.path / "home/id_rsa", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
    write_bytes(tmp.path / "lib/linked.kicad_sch", schematic_naming({}));
    write_bytes(proj / "r.kicad_sch",
                schematic_naming({"five.sch", "text.sch", "key.sch", "linked.sch"}));
    write_bytes(proj / "five.sch", "EESchema Schematic File Version 4\nEELAYER 30 0\n");
    write_bytes(proj / "text.sch", "just text");
    fs::create_symlink("../home/id_rsa", proj / "key.sch");
    fs::create_symlink("../lib/linked.kicad_sch", proj / "linked.sch");
    WalkResult r = walk(tmp, proj.string(), "r.kicad_sch");
    // A link named .sch may lead to a .kicad_sch file; it keeps its name.
    EXPECT_EQ(r.names, (std::vector<std::string>{"r.kicad_sch", "linked.sch"}));
    EXPECT_EQ(r.outside, (std::vector<std::string>{"lib/linked.kicad_sch"}));
    EXPECT_EQ(r.kicad5, (std::vector<std::string>{"proj/five.sch"}));
    std::vector<std::string> refused = r.not_kicad;
    std::sort(refused.begin(), refused.end());
    EXPECT_EQ(refused, (std::vector<std::string>{"proj/key.sch", "proj/text.sch"}));
}

TEST(SheetWalk, AKicad5ProjectTakesNothingAndSaysSo) {
    TempFolder tmp;
    const fs::path proj = tmp.path / "proj";
    const std::string five = "EESchema Schematic File Version 4\nEELAYER 30 0\n";
    write_bytes(proj / "amp.sch", five);
    write_bytes(proj / "amp.pro", "update=22/05/2015\n");
    // KiCad names <name>.kicad_sch for a project whose root is still amp.sch.
    WalkResult missing = walk(tmp, proj.string(), "amp.kicad_sch");
    EXPECT_TRUE(missing.names.empty());
    EXPECT_EQ(missing.kicad5_root, "proj/amp.kicad_sch");
    EXPECT_EQ(missing.unreadable_root, "");
    // Given by its old name.
    EXPECT_EQ(walk(tmp, proj.string(), "amp.sch").kicad5_root, "proj/amp.sch");
    // A root sheet in that form under today's name.
    write_bytes(proj / "old.kicad_sch", five);
    WalkResult renamed = walk(tmp, proj.string(), "old.kicad_sch");
    EXPECT_TRUE(renamed.names.empty());
    EXPECT_EQ(renamed.kicad5_root, "proj/old.kicad_sch");
    EXPECT_EQ(renamed.not_kicad_root, "");
    // Without that old sheet beside it, a missing root is just missing.
    WalkResult other = walk(tmp, proj.string(), "new.kicad_sch");
    EXPECT_EQ(other.unreadable_root, "proj/new.kicad_sch");
    EXPECT_EQ(other.kicad5_root, "");
}

TEST(SheetWalk, ProjectFilesAreJudgedByTheirRealPath) {
    TempFolder tmp;
    const fs::path proj = tmp.path / "proj";
    write_bytes(tmp.path / "other/confidential.kicad_pro", "{\"secret\": 1}");
    write_bytes(proj / "r.kicad_sch", schematic_naming({}));
    fs::create_symlink("../other/confidential.kicad_pro", proj / "top.kicad_pro");
    WalkResult r = walk(tmp, proj.string(), "r.kicad_sch");
    EXPECT_EQ(r.names, (std::vector<std::string>{"r.kicad_sch", "top.kicad_pro"}));
    EXPECT_EQ(r.sources,
              (std::vector<std::string>{"proj/r.kicad_sch", "other/confidential.kicad_pro"}));
    EXPECT_EQ(r.outside, (std::vector<std::string>{"other/confidential.kicad_pro"}));
}

TEST(SheetWalk, ARefusedLinkDoesNotHideTheFileItLeadsTo) {
    TempFolder tmp;
    const fs::path proj = tmp.path / "proj";
    write_bytes(proj / "r.kicad_sch", schematic_naming({"alias.kicad_sch"}));
    write_bytes(proj / "top.kicad_pro", "{}");
    fs::create_symlink("top.kicad_pro", proj / "alias.kicad_sch");
    WalkResult r = walk(tmp, proj.string(), "r.kicad_sch");
    EXPECT_EQ(r.names, (std::vector<std::string>{"r.kicad_sch", "top.kicad_pro"}));
    EXPECT_EQ(r.not_kicad, (std::vector<std::string>{"proj/alias.kicad_sch"}));
}

TEST(SheetWalk, AFolderLinkInsideTheProjectKeepsTheNameButIsOutside) {
    TempFolder tmp;
    const fs::path proj = tmp.path / "proj";
    write_bytes(tmp.path / "common/dp.kicad_sch", schematic_naming({}));
    write_bytes(proj / "r.kicad_sch", schematic_naming({"shared/dp.kicad_sch"}));
    fs::create_directory_symlink("../common", proj / "shared");
    WalkResult r = walk(tmp, proj.string(), "r.kicad_sch");
    // Unpacked, the root sheet finds it where it names it.
    EXPECT_EQ(r.names, (std::vector<std::string>{"r.kicad_sch", "shared/dp.kicad_sch"}));
    EXPECT_EQ(r.sources, (std::vector<std::string>{"proj/r.kicad_sch", "common/dp.kicad_sch"}));
    EXPECT_EQ(r.outside, (std::vector<std::string>{"common/dp.kicad_sch"}));
}

TEST(SheetWalk, NotesKnowTheHierarchysOrderThoughTheWalkMeetsSiblingsLastFirst) {
    // r names 01 (which names 01a and 01b), 02, 03, key.pem and 04; none of
    // the sub-sheets is there but 01 and 03, which lie outside.
    TempFolder tmp;
    const fs::path proj = tmp.path / "proj";
    write_bytes(proj / "r.kicad_sch",
                schematic_naming({"../ext/01.kicad_sch", "02.kicad_sch", "../ext/03.kicad_sch",
                                  "key.pem", "04.kicad_sch"}));
    write_bytes(tmp.path / "ext/01.kicad_sch",
                schematic_naming({"01a.kicad_sch", "01b.kicad_sch"}));
    write_bytes(tmp.path / "ext/03.kicad_sch", schematic_naming({}));
    WalkNotes notes;
    walk_sheet_hierarchy(proj.string(), "r.kicad_sch", notes);
    auto below = [&](const std::vector<std::string>& paths) {
        std::vector<std::string> out;
        for (const std::string& path : paths)
            out.push_back(fs::path(path).lexically_relative(tmp.path).string());
        return out;
    };
    // Met last-named first...
    EXPECT_EQ(below(notes.unreadable.kept),
              (std::vector<std::string>{"proj/04.kicad_sch", "proj/02.kicad_sch",
                                        "ext/01b.kicad_sch", "ext/01a.kicad_sch"}));
    // ... listed as the project names them, depth first.
    EXPECT_EQ(below(notes.unreadable.in_hierarchy_order()),
              (std::vector<std::string>{"ext/01a.kicad_sch", "ext/01b.kicad_sch",
                                        "proj/02.kicad_sch", "proj/04.kicad_sch"}));
    EXPECT_EQ(below(notes.outside.in_hierarchy_order()),
              (std::vector<std::string>{"ext/01.kicad_sch", "ext/03.kicad_sch"}));
    EXPECT_EQ(notes.skipped.in_hierarchy_order(), (std::vector<std::string>{"key.pem"}));
}

TEST(SheetWalk, LoopsOfLinksEndAndEachFileIsReadOnce) {
    TempFolder tmp;
    const fs::path proj = tmp.path / "proj";
    write_bytes(proj / "r.kicad_sch", schematic_naming({"a/loop.kicad_sch", "b/loop.kicad_sch"}));
    write_bytes(proj / "loop.kicad_sch",
                schematic_naming({"a/loop.kicad_sch", "b/loop.kicad_sch", "../proj/r.kicad_sch"}));
    fs::create_directory_symlink(".", proj / "a");
    fs::create_directory_symlink(".", proj / "b");
    fs::create_symlink("r.kicad_sch", proj / "again.kicad_pro");
    WalkResult r = walk(tmp, proj.string(), "r.kicad_sch");
    EXPECT_EQ(r.names, (std::vector<std::string>{"r.kicad_sch", "b/loop.kicad_sch"}));
    EXPECT_TRUE(r.not_kicad.empty());
}

TEST(SheetWalk, ARootSheetThatIsNoSchematicTakesNothing) {
    TempFolder tmp;
    write_bytes(tmp.path / "home/id_rsa", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
    fs::create_directories(tmp.path / "proj");
    fs::create_symlink("../home/id_rsa", tmp.path / "proj/r.kicad_sch");
    write_bytes(tmp.path / "proj/r.kicad_pro", "{}");
    WalkResult r = walk(tmp, (tmp.path / "proj").string(), "r.kicad_sch");
    EXPECT_TRUE(r.names.empty());
    EXPECT_EQ(r.not_kicad_root, "proj/r.kicad_sch");
    EXPECT_EQ(r.unreadable_root, "");
}

TEST(SheetWalk, EntryNamesNeverCollide) {
    TempFolder tmp;
    // Files of the project keep their names, whenever they are visited
    // (here after outside sheets of the same name); the outside sheets are
    // numbered in visiting order, past a file that already bears a number.
    write_bytes(tmp.path / "proj/r.kicad_sch",
                schematic_naming({"psu.kicad_sch", "../b/psu.kicad_sch", "psu~2.kicad_sch",
                                  "../a/PSU.kicad_sch", "../c/r.kicad_sch"}));
    for (const char* path : {"proj/psu.kicad_sch", "a/PSU.kicad_sch", "b/psu.kicad_sch",
                             "proj/psu~2.kicad_sch", "c/r.kicad_sch"})
        write_bytes(tmp.path / path, schematic_naming({}));
    WalkResult r = walk(tmp, (tmp.path / "proj").string(), "r.kicad_sch");
    EXPECT_EQ(r.names,
              (std::vector<std::string>{"r.kicad_sch", "r~2.kicad_sch", "PSU~3.kicad_sch",
                                        "psu~2.kicad_sch", "psu~4.kicad_sch", "psu.kicad_sch"}));
    EXPECT_EQ(r.sources, (std::vector<std::string>{"proj/r.kicad_sch", "c/r.kicad_sch",
                                                   "a/PSU.kicad_sch", "proj/psu~2.kicad_sch",
                                                   "b/psu.kicad_sch", "proj/psu.kicad_sch"}));

    std::unordered_set<std::string> taken;
    EXPECT_EQ(unique_entry_name("sub/a.b/c", taken), "sub/a.b/c");
    EXPECT_EQ(unique_entry_name("SUB/A.B/C", taken), "SUB/A.B/C~2");
    EXPECT_EQ(unique_entry_name(".kicad_sch", taken), ".kicad_sch");
    EXPECT_EQ(unique_entry_name(".kicad_sch", taken), "~2.kicad_sch");
}

TEST(SheetWalk, NonAsciiNamesKeepTheirBytes) {
    TempFolder tmp;
    const std::string sub = "\xC3\xA9tage/\xE5\x9B\x9E\xE8\xB7\xAF.kicad_sch";  // étage/回路
    write_bytes(tmp.path / "pr\xC3\xB6j/r.kicad_sch", schematic_naming({sub}));
    write_bytes(tmp.path / "pr\xC3\xB6j" / sub, schematic_naming({}));
    WalkResult r = walk(tmp, (tmp.path / "pr\xC3\xB6j").string(), "r.kicad_sch");
    EXPECT_EQ(r.names, (std::vector<std::string>{"r.kicad_sch", sub}));
    EXPECT_TRUE(r.outside.empty());
}

TEST(SheetWalk, AnEmptyFolderGivesNothing) {
    TempFolder tmp;
    fs::create_directories(tmp.path / "proj");
    EXPECT_TRUE(walk(tmp, (tmp.path / "proj").string(), "r.kicad_sch").names.empty());
    EXPECT_TRUE(walk(tmp, (tmp.path / "missing").string(), "r.kicad_sch").names.empty());
}

}  // namespace

// Every open counts against the limit, those that fail too: a root sheet
// naming files that are not there cannot make the walk try them without
// end, and the lists of what it met keep only their first entries.
TEST(SheetWalk, OpensAtMostTheLimitFailedOpensIncluded) {
    struct Case {
        const char* name;
        std::size_t missing;  // sheets the root names that do not exist
        bool project_file;    // a .kicad_pro beside it, one more open
        bool too_many;
    };
    const Case cases[] = {
        {"the root and the missing sheets reach the limit", most_walked_files - 1, false, false},
        {"the project file is one open past it", most_walked_files - 1, true, true},
        {"a root naming more than the limit is refused before any of them is tried",
         most_walked_files, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        write_bytes(tmp.path / "proj/r.kicad_sch",
                    schematic_naming(numbered("missing/gone", c.missing)));
        if (c.project_file)
            write_bytes(tmp.path / "proj/r.kicad_pro", "{}");
        WalkNotes notes;
        const std::vector<SubmitFile> files =
            walk_sheet_hierarchy((tmp.path / "proj").string(), "r.kicad_sch", notes);
        EXPECT_EQ(notes.too_many, c.too_many);
        EXPECT_EQ(files.size(), c.too_many ? 0u : 1u);
        if (!c.too_many) {
            EXPECT_EQ(notes.unreadable.size(), c.missing);
            ASSERT_EQ(notes.unreadable.kept.size(), most_noted);
            // Visited from the last-named sheet on.
            EXPECT_EQ(notes.unreadable[0], (tmp.path / "proj/missing" /
                                            ("gone" + std::to_string(c.missing) + ".kicad_sch"))
                                               .string());
        }
    }
}
