/*
 * Checks which root sheet names are accepted as schematics of a project folder.
 * root_sheet_in_folder is given the path style as an argument, so Windows and Linux rules are both
 * tested in one run, on folders that need not exist. root_sheet_in_project is tried with a
 * relative project folder. A name passes if it ends in .kicad_sch with something before the
 * extension and does not lead out of the folder.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "project/root_sheet_check.hpp"

namespace {

struct RootCase {
    const char* root;
    // Expected answer; true takes both a place below the folder and a schematic's name.
    bool inside;
};

void expect_cases(const std::string& folder, PathStyle style, const std::vector<RootCase>& cases) {
    for (const RootCase& c : cases) {
        // Style and folder go into the message because one test calls this helper for several
        // folders.
        EXPECT_EQ(root_sheet_in_folder(c.root, folder, style), c.inside)
            << (style == PathStyle::windows ? "Windows: " : "Linux: ") << c.root << " in "
            << folder;
    }
}

}  // namespace

TEST(RootSheetCheck, OnlySchematicsInsideTheProjectFolderLinux) {
    // A relative name starts at the project folder, and its parts are followed in order:
    // sub/../amp.kicad_sch stays inside, while ../amp/amp.kicad_sch is refused at its first step.
    // An absolute name is judged by where it ends, but may not climb above the root. Whole parts
    // are compared, so amp2 is not inside amp. Case is ignored for the extension, not for folder
    // names.
    expect_cases("/home/ann/amp", PathStyle::posix,
                 {
                     {"amp.kicad_sch", true},
                     {"x.KiCad_Sch", true},
                     {"sub/tone.kicad_sch", true},
                     {"./sub//tone.kicad_sch", true},
                     {"sub/../amp.kicad_sch", true},
                     {"/home/ann/amp/amp.kicad_sch", true},
                     {"/home/ann/amp/sub/tone.kicad_sch", true},
                     {"/home/ann/amp/../amp/amp.kicad_sch", true},
                     {"~/x.kicad_sch", true},  // no shell here: a folder named "~"
                     {"/home/ann/other/amp.kicad_sch", false},
                     {"/home/ann/amp2/amp.kicad_sch", false},  // a longer name is no sub-folder
                     {"/home/ann/amp.kicad_sch", false},
                     {"/home/ann/amp/../x.kicad_sch", false},
                     {"../x.kicad_sch", false},
                     {"sub/../../x.kicad_sch", false},
                     {"../amp/amp.kicad_sch", false},  // leaves the folder, if only to come back
                     {"/../home/ann/amp/amp.kicad_sch", false},
                     {"~/.ssh/id_rsa", false},
                     {"/etc/passwd", false},
                     {"amp.kicad_pro", false},
                     {"amp.kicad_sch.bak", false},
                     {".kicad_sch", false},
                     {"sub/.kicad_sch", false},
                     {"", false},
                     {"/home/ann/AMP/amp.kicad_sch", false},  // Linux compares exactly
                     {"sub\\..\\..\\x.kicad_sch", true},      // '\' is part of a Linux name
                 });
    EXPECT_FALSE(root_sheet_in_folder(std::string("amp\0/x.kicad_sch", 17), "/home/ann/amp",
                                      PathStyle::posix));
    // A project at the root of the file system still holds only its own files.
    expect_cases("/", PathStyle::posix, {{"/amp.kicad_sch", true}, {"amp.kicad_sch", true}});
    // The folder may be given with a trailing separator or "." parts.
    expect_cases("/home/ann/amp/", PathStyle::posix, {{"/home/ann/amp/amp.kicad_sch", true}});
    // The "." part has to drop out of the folder before comparing, or the plain absolute name
    // would not match.
    expect_cases("/home/./ann/amp", PathStyle::posix, {{"/home/ann/amp/amp.kicad_sch", true}});
}

TEST(RootSheetCheck, OnlySchematicsInsideTheProjectFolderWindows) {
    expect_cases("C:\\Users\\Ann\\amp", PathStyle::windows,
                 {
                     {"amp.kicad_sch", true},
                     {"AMP.KICAD_SCH", true},
                     {"sub\\tone.kicad_sch", true},
                     {"sub/tone.kicad_sch", true},
                     {"C:\\Users\\Ann\\amp\\amp.kicad_sch", true},
                     {"c:/users/ann/AMP/Sub/tone.kicad_sch", true},  // A-Z folded
                     {"C:\\Users\\Ann\\amp2\\amp.kicad_sch", false},
                     {"D:\\Users\\Ann\\amp\\amp.kicad_sch", false},
                     {"..\\x.kicad_sch", false},
                     {"sub\\..\\..\\x.kicad_sch", false},
                     {"C:\\Users\\Ann\\amp\\..\\x.kicad_sch", false},
                     {"\\Users\\Ann\\amp\\amp.kicad_sch", false},  // the current drive's root
                     {"C:amp.kicad_sch", false},                   // relative to a drive's folder
                     {"amp.txt:x.kicad_sch", false},               // a stream of another file
                     {"\\\\server\\share\\amp.kicad_sch", false},
                     {"C:\\Windows\\win.ini", false},
                     {"~/.ssh/id_rsa", false},
                     {"amp.kicad_sch\\", false},
                 });
    // For a network share the server takes part in the comparison, again ignoring case: another
    // server is outside even when all later parts are equal.
    expect_cases("\\\\server\\share\\amp", PathStyle::windows,
                 {{"\\\\SERVER\\share\\amp\\amp.kicad_sch", true},
                  {"amp.kicad_sch", true},
                  {"\\\\other\\share\\amp\\amp.kicad_sch", false}});
}

TEST(RootSheetCheck, ARelativeProjectFolderIsTakenFromTheCurrentFolder) {
    // The current folder is read at run time, so the absolute names below fit wherever the test is
    // started; the assertion stops before an unfilled buffer is used.
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    const std::string cwd = here;
    EXPECT_TRUE(root_sheet_in_project(cwd + "/proj/amp.kicad_sch", "proj"));
    // A relative sheet name counts from the project folder, not the current one, so this means
    // proj/amp.kicad_sch. The check after it names a file beside proj, which is outside.
    EXPECT_TRUE(root_sheet_in_project("amp.kicad_sch", "proj"));
    EXPECT_FALSE(root_sheet_in_project(cwd + "/amp.kicad_sch", "proj"));
}
