/*
 * Tests the way from an executable's path to the open KiCad project: a version folder in the path,
 * the settings file for that version, and a match between a schematic and the open_projects list
 * in that file. The steps are tested separately, and the last one gets the JSON as text, so no
 * settings file has to exist. It returns an outcome and appends a readable report, and both are
 * checked. The settings path depends on environment variables, which its test changes through
 * EnvOverride.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "project/kicad_data_version.hpp"
#include "project/kicad_settings.hpp"
#include "project/project_resolution.hpp"
#include "support.hpp"

using namespace test_support;

namespace {

// Closes the report when the text of kicad.json is not available; nothing follows it, not even a
// line break.
const char* const unreadable_text =
    "Could not read kicad.json - cannot resolve the project directory.";
// Comes right before RESOLVED when the lone open project is taken without a matching stem.
const char* const single_note = "(stem did not match; only one project open, using it)\n\n";

// Head of the expected reports, closed by a blank line. Callers pass the placeholders
// (undetermined) and (unresolved) themselves; an empty argument is not replaced here.
std::string settings_lines(const std::string& version, const std::string& path) {
    return "KiCad data version: " + version + "\nsettings: " + path + "\n\n";
}

}  // namespace

TEST(KicadDataVersion, NearestVersionedFolderWins) {
    struct Case {
        const char* executable;
        const char* expected;
    };
    // A version folder consists of digits with at least one dot, and the one closest to the
    // executable wins: /opt/10.0/tools/9.99/lumo gives 9.99. Both kinds of slash separate folders,
    // even mixed in one path. The last part is left out of the search, so /opt/bin/10.0 gives an
    // empty string.
    const std::vector<Case> cases = {
        {"C:\\Program Files\\KiCad\\10.0\\bin\\lumo.exe", "10.0"},
        {"/opt/10.0/tools/9.99/lumo", "9.99"},
        {"/opt/10.0/9.99/lumo", "9.99"},
        {"C:/KiCad/8.0.1/bin\\lumo.exe", "8.0.1"},
        {"/10.0/lumo", "10.0"},
        {"/opt/kicad/bin/lumo", ""},
        {"/opt/10/bin/lumo", ""},     // digits without a dot
        {"/opt/v10.0/bin/lumo", ""},  // a letter in the name
        {"/opt/bin/10.0", ""},        // the executable's own name is not a folder
        {"lumo", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.executable);
        EXPECT_EQ(data_version_of_path(c.executable), c.expected);
    }
}

#ifndef _WIN32
TEST(KicadSettingsPath, KicadConfigHomeThenXdgRootElseHomeConfig) {
    EnvOverride env;
    // All three variables are set before the first check, so it proves that KICAD_CONFIG_HOME goes
    // first. The version folder comes directly below that root, whereas the other two get a kicad
    // folder in between.
    env.set("XDG_CONFIG_HOME", "/x/conf");
    env.set("HOME", "/home/u");
    env.set("KICAD_CONFIG_HOME", "/k/cfg/");
    EXPECT_EQ(kicad_settings_path("9.0"), "/k/cfg/9.0/kicad.json");
    // Without a version there is no path, even though a root is set.
    EXPECT_EQ(kicad_settings_path(""), "");
    // An empty variable counts as unset, so the XDG root takes over.
    env.set("KICAD_CONFIG_HOME", "");
    EXPECT_EQ(kicad_settings_path("10.0"), "/x/conf/kicad/10.0/kicad.json");
    EXPECT_EQ(kicad_settings_path(""), "");
    // With both earlier roots empty, .config below HOME is used.
    env.set("XDG_CONFIG_HOME", "");
    EXPECT_EQ(kicad_settings_path("9.99"), "/home/u/.config/kicad/9.99/kicad.json");
    env.set("XDG_CONFIG_HOME", "relative/conf");  // not a valid root: ignored
    EXPECT_EQ(kicad_settings_path("10.0"), "/home/u/.config/kicad/10.0/kicad.json");
    env.set("XDG_CONFIG_HOME", nullptr);
    // With no root left the result is empty, not a path that starts at /.config.
    env.set("HOME", nullptr);
    EXPECT_EQ(kicad_settings_path("10.0"), "");
}
#endif

TEST(ProjectResolution, MatchesOpenProjects) {
    struct Case {
        const char* name;
        std::string schematic;
        std::string kicad_json;
        ProjectOutcome outcome;
        std::string project_file;
        std::string project_folder;
        // Whether the report must hold the note. It is false when the single open project matches
        // by name, so a real match is not passed off as a fallback.
        bool single_note;
    };
    // Stems are compared, without folders and the last extension: amp.v2.kicad_sch matches
    // amp.v2.kicad_pro and not amp.kicad_pro. ASCII letters match in either case, other bytes must
    // be identical, so C3 84 and C3 A4 differ while the "mp" behind them may be "MP". The first
    // match in list order wins. With no match, a single open project is used, unless its entry is
    // empty; with two open, the outcome is no_match.
    const std::vector<Case> cases = {
        {"ASCII case ignored", "Amp.kicad_sch",
         R"({"open_projects":["C:\\work\\amp\\AMP.kicad_pro"]})", ProjectOutcome::resolved,
         "C:\\work\\amp\\AMP.kicad_pro", "C:\\work\\amp", false},
        {"two open, the second matches", "amp.kicad_sch",
         R"({"open_projects":["/w/filter/filter.kicad_pro","/w/amp/amp.kicad_pro"]})",
         ProjectOutcome::resolved, "/w/amp/amp.kicad_pro", "/w/amp", false},
        {"first of two matches wins", "amp.kicad_sch",
         R"({"open_projects":["/a/Amp.kicad_pro","/b/amp.kicad_pro"]})", ProjectOutcome::resolved,
         "/a/Amp.kicad_pro", "/a", false},
        {"case of other letters kept apart", "\xC3\x84mp.kicad_sch",
         "{\"open_projects\":[\"/a/\xC3\xA4mp.kicad_pro\",\"/b/\xC3\x84MP.kicad_pro\"]}",
         ProjectOutcome::resolved, "/b/\xC3\x84MP.kicad_pro", "/b", false},
        {"non-ASCII case differs, two open", "\xC3\x84mp.kicad_sch",
         "{\"open_projects\":[\"/a/\xC3\xA4mp.kicad_pro\",\"/b/x.kicad_pro\"]}",
         ProjectOutcome::no_match, "", "", false},
        {"schematic given as a path", "C:\\work\\amp\\amp.kicad_sch",
         R"({"open_projects":["C:\\other\\x.kicad_pro","C:\\work\\amp\\amp.kicad_pro"]})",
         ProjectOutcome::resolved, "C:\\work\\amp\\amp.kicad_pro", "C:\\work\\amp", false},
        {"dots inside the stem", "amp.v2.kicad_sch",
         R"({"open_projects":["/w/amp.kicad_pro","/w/amp.v2.kicad_pro"]})",
         ProjectOutcome::resolved, "/w/amp.v2.kicad_pro", "/w", false},
        {"forward slashes", "amp.kicad_sch", R"({"open_projects":["C:/work/amp/amp.kicad_pro"]})",
         ProjectOutcome::resolved, "C:/work/amp/amp.kicad_pro", "C:/work/amp", false},
        {"one open, no match: used with the note", "other.kicad_sch",
         R"({"open_projects":["/w/amp/amp.kicad_pro"]})", ProjectOutcome::resolved,
         "/w/amp/amp.kicad_pro", "/w/amp", true},
        {"two open, no match", "other.kicad_sch",
         R"({"open_projects":["/w/a/a.kicad_pro","/w/b/b.kicad_pro"]})", ProjectOutcome::no_match,
         "", "", false},
        {"empty list", "amp.kicad_sch", R"({"open_projects":[]})", ProjectOutcome::no_match, "", "",
         false},
        {"no open_projects key", "amp.kicad_sch", R"({"system":{"x":"y"}})",
         ProjectOutcome::no_match, "", "", false},
        {"single empty entry", "amp.kicad_sch", R"({"open_projects":[""]})",
         ProjectOutcome::no_match, "", "", false},
        // A schematic named only by its extension has an empty stem; an empty
        // entry must not count as its project.
        {"empty stem never takes an empty entry", ".kicad_sch",
         R"({"open_projects":["","/w/a/a.kicad_pro"]})", ProjectOutcome::no_match, "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each row: the function appends, and the searches below would otherwise find
        // text of an earlier row.
        std::string report;
        const ProjectResolution r = resolve_project_from(
            c.schematic, "10.0", "/cfg/kicad/10.0/kicad.json", c.kicad_json, report);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.project_file, c.project_file);
        EXPECT_EQ(r.project_folder, c.project_folder);
        EXPECT_EQ(report.find(single_note) != std::string::npos, c.single_note) << report;
        const bool resolved = c.outcome == ProjectOutcome::resolved;
        EXPECT_EQ(report.find("RESOLVED\n") != std::string::npos, resolved) << report;
        // The prompt has to be the very end of the report, hence ends_with and not a search.
        if (!resolved) {
            EXPECT_TRUE(report.ends_with("The user would be asked to pick the project here."))
                << report;
        }
    }
}

TEST(ProjectResolution, ReportTexts) {
    struct Case {
        const char* name;
        std::string version;
        std::string path;
        // nullopt stands for a settings file that could not be read. That differs from a readable
        // one with an empty list, which gives no_match.
        std::optional<std::string> kicad_json;
        std::string schematic;
        std::string report;
    };
    const std::string path = "C:\\Users\\u\\AppData\\Roaming\\kicad\\10.0\\kicad.json";
    // The number in brackets is the size of the list; entries are counted from 0 in file order and
    // printed with escapes decoded, so a doubled backslash in the JSON shows as one. An empty
    // version or path prints as a placeholder, and the report then stops at the unreadable text.
    const std::vector<Case> cases = {
        {"resolved", "10.0", path,
         std::string(R"({"open_projects":["C:\\w\\b\\b.kicad_pro","C:\\w\\amp\\Amp.kicad_pro"]})"),
         "amp.kicad_sch",
         settings_lines("10.0", path) +
             "open_projects (2):\n  [0] C:\\w\\b\\b.kicad_pro\n  [1] C:\\w\\amp\\Amp.kicad_pro\n\n"
             "RESOLVED\n  .kicad_pro : C:\\w\\amp\\Amp.kicad_pro\n  project dir: C:\\w\\amp\n\n"},
        {"single project used", "10.0", path,
         std::string(R"({"open_projects":["/w/a.kicad_pro"]})"), "b.kicad_sch",
         settings_lines("10.0", path) + "open_projects (1):\n  [0] /w/a.kicad_pro\n\n" +
             single_note + "RESOLVED\n  .kicad_pro : /w/a.kicad_pro\n  project dir: /w\n\n"},
        {"no match", "10.0", path, std::string(R"({"open_projects":[]})"), "b.kicad_sch",
         settings_lines("10.0", path) +
             "open_projects (0):\n\nCould not match 'b.kicad_sch' to an open project.\n"
             "The user would be asked to pick the project here."},
        {"file unreadable", "10.0", path, std::nullopt, "b.kicad_sch",
         settings_lines("10.0", path) + unreadable_text},
        {"no versioned folder", "", "", std::nullopt, "b.kicad_sch",
         settings_lines("(undetermined)", "(unresolved)") + unreadable_text},
        {"settings root unset", "10.0", "", std::nullopt, "b.kicad_sch",
         settings_lines("10.0", "(unresolved)") + unreadable_text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Shows that the report is appended to; the earlier line must come back unchanged in
        // front.
        std::string report = "before\n";
        const ProjectResolution r =
            resolve_project_from(c.schematic, c.version, c.path, c.kicad_json, report);
        EXPECT_EQ(report, "before\n" + c.report);
        // Ties the missing text to its own outcome; resolved and no_match are compared in the
        // matching test.
        if (!c.kicad_json) {
            EXPECT_EQ(r.outcome, ProjectOutcome::settings_unreadable);
        }
    }
}
