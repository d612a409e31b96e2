#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "collect/archive_staging.hpp"
#include "collect/working_folder.hpp"
#include "collect_test_support.hpp"
#include "common/paths.hpp"

using namespace test_support;

namespace {

// TMPDIR for one test, with no runtime folder, so the working folder lies
// below TMPDIR.
struct ScopedTmpdir {
    // A null value leaves the variable unset. A runtime folder from the tester's own session would
    // otherwise be preferred to TMPDIR.
    EnvOverride runtime{"XDG_RUNTIME_DIR", nullptr};
    EnvOverride tmpdir;
    explicit ScopedTmpdir(const char* value) : tmpdir("TMPDIR", value) {}
};

// The working folder's name below TMPDIR.
const std::string work = "brivanel-" + std::to_string(geteuid());

// For tests that look only at the result and the report; the notes are dropped. `report` is added
// to, not replaced.
bool stage(const std::string& folder, const std::string& root, const std::string& base,
           std::string& report) {
    WalkNotes notes;
    return stage_archive(folder, root, base, report, notes);
}

TEST(StageArchive, ReportsTheFilesAndWritesTheArchive) {
    TempFolder tmp;
    ScopedTmpdir env((tmp.path / "t").c_str());
    fs::create_directories(tmp.path / "t");
    write_bytes(tmp.path / "proj/top.kicad_sch", schematic_naming({"sub/a.kicad_sch"}));
    write_bytes(tmp.path / "proj/sub/a.kicad_sch", schematic_naming({}));
    write_bytes(tmp.path / "proj/amp.kicad_pro", "{}\n");

    // Text already in the report has to stay in front of what staging adds.
    std::string report = "before\n";
    ASSERT_TRUE(stage((tmp.path / "proj").string(), "top.kicad_sch", "amp", report)) << report;
    fs::path archive = tmp.path / "t" / work / "amp.zip";
    // The three files hold well under 1024 bytes together, and whole-number division shows that as
    // 0 KB.
    EXPECT_EQ(report,
              "before\n"
              "files to submit (3, sheet hierarchy followed):\n"
              "  top.kicad_sch\n  sub/a.kicad_sch\n  amp.kicad_pro\n\n"
              "ARCHIVE WRITTEN\n  " +
                  archive.string() + "\n  3 files, 0 KB in, 0 KB archive\n");
    EXPECT_EQ(staged_archive_path, wide(archive));
    // An empty answer means that the archive and the files on disk agree.
    EXPECT_EQ(readers_disagree(archive, {{"top.kicad_sch", tmp.path / "proj/top.kicad_sch"},
                                         {"sub/a.kicad_sch", tmp.path / "proj/sub/a.kicad_sch"},
                                         {"amp.kicad_pro", tmp.path / "proj/amp.kicad_pro"}}),
              "");
}

TEST(StageArchive, ListsTwelveNamesAndCountsTheRest) {
    TempFolder tmp;
    ScopedTmpdir env(tmp.path.c_str());
    // Eleven sheets and the root make twelve, the longest list that is shown in full.
    std::vector<std::string> subs = numbered("s", 11);
    write_bytes(tmp.path / "proj/top.kicad_sch", schematic_naming(subs));
    for (const std::string& s : subs)
        write_bytes(tmp.path / "proj" / s, schematic_naming({}));

    std::string listing;  // the twelve names in visiting order: top, then s11 down to s1
    listing += "  top.kicad_sch\n";
    for (int i = 11; i >= 1; --i)
        listing += "  s" + std::to_string(i) + ".kicad_sch\n";

    std::string twelve;
    ASSERT_TRUE(stage((tmp.path / "proj").string(), "top.kicad_sch", "top", twelve));
    // Cut before the archive's path and sizes, so only the list is compared.
    EXPECT_EQ(twelve.substr(0, twelve.find("ARCHIVE WRITTEN")),
              "files to submit (12, sheet hierarchy followed):\n" + listing + "\n");

    // Project files come after the sheets, so this thirteenth name is the one that is only
    // counted. The twelve listed names stay the same.
    write_bytes(tmp.path / "proj/top.kicad_pro", "{}");
    std::string thirteen;
    ASSERT_TRUE(stage((tmp.path / "proj").string(), "top.kicad_sch", "top", thirteen));
    EXPECT_EQ(
        thirteen.substr(0, thirteen.find("ARCHIVE WRITTEN")),
        "files to submit (13, sheet hierarchy followed):\n" + listing + "  ... and 1 more\n\n");
    // The total still counts the file that the list leaves out.
    EXPECT_NE(thirteen.find("  13 files, "), std::string::npos);
}

TEST(StageArchive, NamesFourOfFiveOutsideSheetsAndCountsKilobytes) {
    TempFolder tmp;
    ScopedTmpdir env(tmp.path.c_str());
    std::vector<std::string> subs;
    // All five sheets have the same file name in different folders, so their names in the archive
    // have to be made distinct.
    for (int i = 1; i <= 5; ++i)
        subs.push_back("../o" + std::to_string(i) + "/s.kicad_sch");
    // Each sheet is padded so that the sizes pass 1 KB.
    const std::string padding = "\n" + std::string(3000, ' ') + "\n";
    write_bytes(tmp.path / "proj/top.kicad_sch", schematic_naming(subs) + padding);
    for (int i = 1; i <= 5; ++i) {
        write_bytes(tmp.path / ("o" + std::to_string(i)) / "s.kicad_sch",
                    schematic_naming({}) + padding);
    }
    std::string report;
    ASSERT_TRUE(stage((tmp.path / "proj").string(), "top.kicad_sch", "top", report)) << report;

    // Sheets are visited from the last named to the first, so o5 to o2 are listed and o1 is the
    // fifth. The report gives no "more" line here.
    std::string outside = "\n  5 sheet(s) live OUTSIDE the project dir:\n";
    for (int i = 5; i >= 2; --i)
        outside += "    " + (tmp.path / ("o" + std::to_string(i)) / "s.kicad_sch").string() + "\n";
    // The fifth sheet of the same name is stored as s~5.kicad_sch. It ends the list of files,
    // directly before the outside paths.
    EXPECT_NE(report.find("  s~5.kicad_sch\n" + outside + "\nARCHIVE WRITTEN\n"), std::string::npos)
        << report;
    EXPECT_EQ(report.find("o1/s.kicad_sch"), std::string::npos) << "the fifth path is not listed";

    // Bytes are summed first and divided once at the end. Rounding each file down by itself could
    // give a smaller total.
    std::uint64_t in = 0;
    in += fs::file_size(tmp.path / "proj/top.kicad_sch");
    for (int i = 1; i <= 5; ++i)
        in += fs::file_size(tmp.path / ("o" + std::to_string(i)) / "s.kicad_sch");
    std::uint64_t out = fs::file_size(tmp.path / work / "top.zip");
    EXPECT_NE(report.find("  6 files, " + std::to_string(in / 1024) + " KB in, " +
                          std::to_string(out / 1024) + " KB archive\n"),
              std::string::npos)
        << report;
    // Six files with at least 3002 bytes of padding each make 18012 bytes, or 17 KB. This keeps
    // the size check above from passing on 0 KB.
    EXPECT_GE(in / 1024, 17u);
}

TEST(StageArchive, WithoutItsRootSheetNothingIsWritten) {
    TempFolder tmp;
    ScopedTmpdir env(tmp.path.c_str());
    // The folder's project file alone is not the project: no archive of it.
    write_bytes(tmp.path / "proj/amp.kicad_pro", "{}");
    // A marker that only a successful staging may overwrite.
    staged_archive_path = u"earlier";
    std::string report;
    EXPECT_FALSE(stage((tmp.path / "proj").string(), "top.kicad_sch", "top", report));
    EXPECT_EQ(report,
              "files to submit (0, sheet hierarchy followed):\n\n"
              "zip failed: the root sheet could not be read:\n  " +
                  (tmp.path / "proj/top.kicad_sch").string());
    // The root sheet is checked before the working folder is made, so not even an empty folder
    // remains.
    EXPECT_FALSE(fs::exists(tmp.path / work));
    EXPECT_EQ(staged_archive_path, u"earlier");
}

TEST(StageArchive, ListsSkippedReferencesAndUnreadableSheetsAndStillWrites) {
    TempFolder tmp;
    ScopedTmpdir env(tmp.path.c_str());
    write_bytes(tmp.path / "secret.txt", "not for upload");
    // Six missing sheets, three values that name no schematic (one of them
    // twice, and one with a line break that must not start a report line),
    // listed in the order they stand in the file.
    std::vector<std::string> subs = numbered("gone", 6);
    subs.push_back("here.kicad_sch");
    for (const char* value : {"../secret.txt", "/etc/passwd", "../secret.txt", "x\nARCHIVE"})
        subs.push_back(value);
    write_bytes(tmp.path / "proj/top.kicad_sch", schematic_naming(subs));
    write_bytes(tmp.path / "proj/here.kicad_sch", schematic_naming({}));
    std::string report;
    WalkNotes notes;
    ASSERT_TRUE(stage_archive((tmp.path / "proj").string(), "top.kicad_sch", "top", report, notes))
        << report;
    const fs::path proj = tmp.path / "proj";
    // Visited from the last-named sheet to the first.
    std::vector<std::string> expected;
    for (int i = 6; i >= 1; --i)
        expected.push_back((proj / ("gone" + std::to_string(i) + ".kicad_sch")).string());
    EXPECT_EQ(notes.unreadable.kept, expected);
    EXPECT_EQ(report.substr(0, report.find("ARCHIVE WRITTEN")),
              "files to submit (2, sheet hierarchy followed):\n  top.kicad_sch\n"
              "  here.kicad_sch\n\n"
              "  3 sheet reference(s) skipped (not a .kicad_sch file):\n"
              "    \"../secret.txt\"\n    \"/etc/passwd\"\n    \"x?ARCHIVE\"\n\n"
              "  6 sheet(s) could not be read:\n    " +
                  expected[0] + "\n    " + expected[1] + "\n    " + expected[2] + "\n    " +
                  expected[3] + "\n    ... and 2 more\n\n");
    EXPECT_EQ(readers_disagree(tmp.path / work / "top.zip",
                               {{"top.kicad_sch", proj / "top.kicad_sch"},
                                {"here.kicad_sch", proj / "here.kicad_sch"}}),
              "");
}

// A value from the project is shown quoted, so that no report line begins
// with it (a key line for whatever reads the log), and a list counts all
// it met, also past the entries it keeps.
TEST(StageArchive, QuotesSkippedValuesAndCountsPastTheKeptEntries) {
    TempFolder tmp;
    ScopedTmpdir env(tmp.path.c_str());
    // In the file: ssh-ed25519 AAAA\"k\\"  -> the value ssh-ed25519 AAAA"k\ .
    std::vector<std::string> values{"ssh-ed25519 AAAA\\\"k\\\\"};
    for (int i = 0; i < 149; ++i)
        values.push_back("note" + std::to_string(i) + ".txt");
    write_bytes(tmp.path / "proj/top.kicad_sch", schematic_naming(values));
    std::string report;
    WalkNotes notes;
    ASSERT_TRUE(stage_archive((tmp.path / "proj").string(), "top.kicad_sch", "top", report, notes))
        << report;
    EXPECT_EQ(notes.skipped.size(), 150u);
    EXPECT_EQ(notes.skipped.kept.size(), most_noted);
    EXPECT_EQ(report.substr(0, report.find("ARCHIVE WRITTEN")),
              "files to submit (1, sheet hierarchy followed):\n  top.kicad_sch\n\n"
              "  150 sheet reference(s) skipped (not a .kicad_sch file):\n"
              "    \"ssh-ed25519 AAAA\\\"k\\\\\"\n    \"note0.txt\"\n    \"note1.txt\"\n"
              "    \"note2.txt\"\n    ... and 146 more\n\n");
}

// A project file whose Linux name is not UTF-8 cannot be opened by any path
// the walk makes: the summary names it (U+FFFD for the bad byte) instead of
// leaving it out in silence. Other files of the folder stay unmentioned.
TEST(StageArchive, AProjectFileNamedInNoUtf8IsListedAsSkipped) {
    TempFolder tmp;
    ScopedTmpdir env(tmp.path.c_str());
    const fs::path proj = tmp.path / "proj";
    write_bytes(proj / "top.kicad_sch", schematic_naming({}));
    write_bytes(proj / "amp.kicad_pro", "{}\n");
    write_bytes(proj / "old\xFF.kicad_pro", "{}\n");
    write_bytes(proj / "notes\xFF.txt", "not for upload");
    std::string report;
    WalkNotes notes;
    ASSERT_TRUE(stage_archive(proj.string(), "top.kicad_sch", "top", report, notes)) << report;
    const std::string shown = (proj / "old\xEF\xBF\xBD.kicad_pro").string();
    EXPECT_EQ(notes.not_utf8.kept, std::vector<std::string>{shown});
    EXPECT_EQ(report.substr(0, report.find("ARCHIVE WRITTEN")),
              "files to submit (2, sheet hierarchy followed):\n  top.kicad_sch\n"
              "  amp.kicad_pro\n\n"
              "  1 file(s) skipped (name not UTF-8):\n    " +
                  shown + "\n\n");
    EXPECT_EQ(
        readers_disagree(tmp.path / work / "top.zip", {{"top.kicad_sch", proj / "top.kicad_sch"},
                                                       {"amp.kicad_pro", proj / "amp.kicad_pro"}}),
        "");
}

TEST(StageArchive, AFailureKeepsTheEarlierArchiveAndPath) {
    TempFolder tmp;
    ScopedTmpdir env(tmp.path.c_str());
    write_bytes(tmp.path / "proj/top.kicad_sch", schematic_naming({}));
    std::string first;
    ASSERT_TRUE(stage((tmp.path / "proj").string(), "top.kicad_sch", "top", first));
    fs::path archive = tmp.path / work / "top.zip";
    // Kept in memory to prove later that the failed run did not touch a single byte of the
    // archive.
    const std::string earlier = read_bytes(archive);

    // A project file that is listed but cannot be opened: a dangling link.
    fs::create_symlink(tmp.path / "nowhere", tmp.path / "proj/gone.kicad_pro");
    // Set after the first staging, which stored its own path here.
    staged_archive_path = u"earlier";
    std::string report;
    EXPECT_FALSE(stage((tmp.path / "proj").string(), "top.kicad_sch", "top", report));
    EXPECT_EQ(
        report,
        "files to submit (2, sheet hierarchy followed):\n  top.kicad_sch\n  gone.kicad_pro\n\n"
        "zip failed: could not read gone.kicad_pro");
    EXPECT_EQ(read_bytes(archive), earlier);
    EXPECT_EQ(staged_archive_path, u"earlier");
    // The archive is the only entry in the working folder. A partly written file left beside it
    // would make this 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path / work), fs::directory_iterator()), 1);
}

TEST(StageArchive, AWorkingFolderThatCannotBeMadeIsACreateFailure) {
    TempFolder tmp;
    write_bytes(tmp.path / "not_a_folder", "x");
    // TMPDIR names a regular file, and no folder can be made below a file.
    ScopedTmpdir env((tmp.path / "not_a_folder").c_str());
    write_bytes(tmp.path / "proj/top.kicad_sch", schematic_naming({}));
    std::string report;
    EXPECT_FALSE(stage((tmp.path / "proj").string(), "top.kicad_sch", "top", report));
    // Skips the list of files, which ends at the first empty line, so only the failure text is
    // compared.
    EXPECT_EQ(report.substr(report.find("\n\n") + 2), "zip failed: could not create the archive");
}

TEST(StageArchive, StagingAgainReplacesTheArchive) {
    TempFolder tmp;
    ScopedTmpdir env(tmp.path.c_str());
    write_bytes(tmp.path / "proj/top.kicad_sch", schematic_naming({"a.kicad_sch"}));
    write_bytes(tmp.path / "proj/a.kicad_sch", std::string(4000, 'a'));
    std::string report;
    ASSERT_TRUE(stage((tmp.path / "proj").string(), "top.kicad_sch", "top", report));
    // The sheet a.kicad_sch stays on disk but is no longer named. The second archive must leave it
    // out and keep nothing of the first.
    write_bytes(tmp.path / "proj/top.kicad_sch", schematic_naming({}));
    ASSERT_TRUE(stage((tmp.path / "proj").string(), "top.kicad_sch", "top", report));
    EXPECT_EQ(readers_disagree(tmp.path / work / "top.zip",
                               {{"top.kicad_sch", tmp.path / "proj/top.kicad_sch"}}),
              "");
}

TEST(StageArchive, WorkingFolderIsTheRuntimeFolderWhenOursElseBelowTmpdir) {
    TempFolder tmp;
    // The fallback when neither variable gives a usable folder.
    const std::u16string below_tmp = wide_path("/tmp/" + work);
    fs::create_directories(tmp.path / "run");
    fs::create_directories(tmp.path / "theirs");
    // 65534 is a user other than the one running the test, so this folder exists but is not ours.
    ASSERT_EQ(chown((tmp.path / "theirs").c_str(), 65534, 65534), 0);
    fs::create_directory_symlink(tmp.path / "run", tmp.path / "link");
    struct Case {
        const char* runtime;  // XDG_RUNTIME_DIR
        const char* tmpdir;   // TMPDIR
        std::u16string folder;
    };
    // The table below keeps pointers into these strings, so they have to outlive it.
    const std::string run = (tmp.path / "run").string(), run_slash = run + "/";
    const std::string missing = (tmp.path / "missing").string();
    const std::string theirs = (tmp.path / "theirs").string();
    const std::string link = (tmp.path / "link").string();
    // Below a runtime folder the name is plain "brivanel"; below TMPDIR or /tmp it carries the
    // user's number. A slash at the end of either variable is not doubled. An empty value counts
    // as unset, and a runtime folder that is missing, another user's, a link or relative is passed
    // over.
    const Case cases[] = {
        {nullptr, nullptr, below_tmp},
        {"", "", below_tmp},
        {nullptr, "/var/tmp/", wide_path("/var/tmp/" + work)},
        {run.c_str(), "/var/tmp", wide_path(run + "/brivanel")},
        {run_slash.c_str(), nullptr, wide_path(run + "/brivanel")},
        {missing.c_str(), nullptr, below_tmp},
        {theirs.c_str(), nullptr, below_tmp},
        {link.c_str(), nullptr, below_tmp},
        {"run", nullptr, below_tmp},  // not absolute
    };
    for (const Case& c : cases) {
        // Made anew for each row, so no row depends on the values of the one before.
        EnvOverride env;
        env.set("XDG_RUNTIME_DIR", c.runtime);
        env.set("TMPDIR", c.tmpdir);
        EXPECT_EQ(working_folder(), c.folder) << (c.runtime ? c.runtime : "(unset)");
    }
}

TEST(StageArchive, TheWorkingFolderIsMadePrivateAndOnlyAPrivateOneIsUsed) {
    TempFolder tmp;
    const fs::path fresh = tmp.path / "fresh";
    std::string error;
    std::u16string folder = wide(fresh);
    ASSERT_TRUE(prepare_working_folder(folder, error)) << error;
    EXPECT_EQ(folder, wide(fresh));
    struct stat info {};
    ASSERT_EQ(lstat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_TRUE(prepare_working_folder(folder, error)) << "an existing private folder";
    EXPECT_EQ(folder, wide(fresh));

    // Ours but open to others: refused, never replaced.
    fs::create_directories(tmp.path / "open");
    ASSERT_EQ(chmod((tmp.path / "open").c_str(), 0750), 0);
    folder = wide(tmp.path / "open");
    EXPECT_FALSE(prepare_working_folder(folder, error));
    EXPECT_EQ(error, "the working folder is not private:\n  " + (tmp.path / "open").string());
    EXPECT_EQ(folder, wide(tmp.path / "open"));

    // Held by something not ours: a private folder beside it, made by the
    // first run and used again by the next, and what holds the name is left
    // alone.
    fs::create_directories(tmp.path / "target");
    fs::create_directory_symlink(tmp.path / "target", tmp.path / "link");
    fs::create_directories(tmp.path / "theirs");
    ASSERT_EQ(chown((tmp.path / "theirs").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod((tmp.path / "theirs").c_str(), 0700), 0);
    write_bytes(tmp.path / "file", "");
    for (const char* name : {"link", "theirs", "file"}) {
        std::vector<std::u16string> made;
        for (int run = 0; run < 2; ++run) {
            error.clear();
            folder = wide(tmp.path / name);
            ASSERT_TRUE(prepare_working_folder(folder, error)) << name << ": " << error;
            EXPECT_EQ(error, "") << name;
            const std::string path = path_text(folder);
            const std::string stem = (tmp.path / name).string() + "-";
            EXPECT_EQ(path.substr(0, stem.size()), stem) << name;
            EXPECT_EQ(path.size(), stem.size() + 6) << name;
            ASSERT_EQ(lstat(path.c_str(), &info), 0) << path;
            EXPECT_TRUE(S_ISDIR(info.st_mode)) << path;
            EXPECT_EQ(info.st_uid, geteuid()) << path;
            EXPECT_EQ(info.st_mode & 07777, 0700u) << path;
            made.push_back(folder);
        }
        EXPECT_EQ(made[0], made[1]) << name;
    }
    EXPECT_TRUE(fs::is_empty(tmp.path / "target"));
    EXPECT_TRUE(fs::is_symlink(tmp.path / "link"));
    EXPECT_TRUE(fs::is_regular_file(tmp.path / "file"));

    // A folder that cannot be made is left for the archive to fail on.
    error.clear();
    folder = wide(tmp.path / "file/sub");
    EXPECT_TRUE(prepare_working_folder(folder, error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(folder, wide(tmp.path / "file/sub"));

    ScopedTmpdir env(tmp.path.c_str());
    fs::create_directories(tmp.path / work);
    ASSERT_EQ(chmod((tmp.path / work).c_str(), 0755), 0);
    write_bytes(tmp.path / "proj/top.kicad_sch", schematic_naming({}));
    std::string report;
    EXPECT_FALSE(stage((tmp.path / "proj").string(), "top.kicad_sch", "top", report));
    EXPECT_EQ(report.substr(report.find("\n\n") + 2),
              "zip failed: the working folder is not private:\n  " + (tmp.path / work).string());
    EXPECT_FALSE(fs::exists(tmp.path / work / "top.zip"));
}

// Only a fallback folder that is ours alone is used again, and of those the
// most recently changed one.
TEST(StageArchive, TheFallbackFolderUsedAgainIsTheNewestOfOurPrivateOnes) {
    TempFolder tmp;
    const fs::path held = tmp.path / "brivanel-1";
    write_bytes(held, "not a folder");
    struct Candidate {
        const char* suffix;
        mode_t mode;
        bool theirs;
        int age;  // seconds before now
    };
    // Newest first: another user's, one open to others, a link to ours,
    // then the two of ours, of which the newer is taken.
    const Candidate candidates[] = {{"-aaaaa1", 0700, true, 0},
                                    {"-aaaaa2", 0750, false, 1},
                                    {"-aaaaa5", 0700, false, 3},
                                    {"-aaaaa4", 0700, false, 4},
                                    {"-long123", 0700, false, 0}};
    for (const Candidate& c : candidates) {
        const fs::path path = held.string() + c.suffix;
        fs::create_directories(path);
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        if (c.theirs) {
            ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        }
        const struct timespec times[2] = {{time(nullptr) - c.age, 0}, {time(nullptr) - c.age, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    fs::create_directory_symlink(held.string() + "-aaaaa5", held.string() + "-aaaaa3");
    const struct timespec now[2] = {{time(nullptr) - 2, 0}, {time(nullptr) - 2, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (held.string() + "-aaaaa3").c_str(), now, AT_SYMLINK_NOFOLLOW),
              0);
    std::u16string folder = wide(held);
    std::string error;
    ASSERT_TRUE(prepare_working_folder(folder, error)) << error;
    EXPECT_EQ(path_text(folder), held.string() + "-aaaaa5");
}

TEST(StageArchive, ANonAsciiTemporaryFolderWorks) {
    TempFolder tmp;
    // Written as UTF-8 bytes, with a space in the name as well.
    const fs::path temp = tmp.path / "J\xC3\xBCrgen \xE5\xB1\xB1\xE7\x94\xB0";  // Jürgen 山田
    fs::create_directories(temp);
    ScopedTmpdir env(temp.c_str());
    write_bytes(tmp.path / "proj/top.kicad_sch", schematic_naming({}));
    std::string report;
    ASSERT_TRUE(stage((tmp.path / "proj").string(), "top.kicad_sch", "top", report)) << report;
    EXPECT_NE(report.find("  " + (temp / work / "top.zip").string() + "\n"), std::string::npos);
    // The report gives the path in UTF-8 and the global holds it in UTF-16; both have to name the
    // same file.
    EXPECT_EQ(staged_archive_path, wide_path((temp / work / "top.zip").string()));
    EXPECT_EQ(readers_disagree(temp / work / "top.zip",
                               {{"top.kicad_sch", tmp.path / "proj/top.kicad_sch"}}),
              "");
}

}  // namespace

namespace {

void set_age(const fs::path& path, int seconds_ago) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(seconds_ago));
}

}  // namespace

// KiCad 10 keeps the editor's state in <project>/.history/<sheet>, KiCad 9 in
// _autosave-<sheet> beside it: a newer one that differs means changes that
// are not saved. Neither file is ever archived.
TEST(StageArchive, SheetsWithUnsavedChangesAreListedAndTheirCopiesNotSent) {
    TempFolder tmp;
    ScopedTmpdir env(tmp.path.c_str());
    const fs::path proj = tmp.path / "video";
    const std::vector<std::string> sheets = {"edited.kicad_sch", "sub/same.kicad_sch",
                                             "older.kicad_sch",  "linked.kicad_sch",
                                             "auto.kicad_sch",   "old_auto.kicad_sch"};
    write_bytes(proj / "video.kicad_sch", schematic_naming(sheets));
    for (const std::string& sheet : sheets)
        write_bytes(proj / sheet, schematic_naming({}) + "; saved\n");
    write_bytes(proj / ".history/video.kicad_sch", "(kicad_sch (version 20250114))\n");
    write_bytes(proj / ".history/edited.kicad_sch", "(kicad_sch (version 20250114))\n");
    write_bytes(proj / ".history/sub/same.kicad_sch", schematic_naming({}) + "; saved\n");
    write_bytes(proj / ".history/older.kicad_sch", "(kicad_sch)\n");
    write_bytes(tmp.path / "elsewhere.kicad_sch", "(kicad_sch)\n");
    fs::create_symlink(tmp.path / "elsewhere.kicad_sch", proj / ".history/linked.kicad_sch");
    write_bytes(proj / "_autosave-auto.kicad_sch", "(kicad_sch)\n");
    write_bytes(proj / "_autosave-old_auto.kicad_sch", "(kicad_sch)\n");
    for (const std::string& sheet : sheets)
        set_age(proj / sheet, 60);
    set_age(proj / "video.kicad_sch", 60);
    set_age(proj / ".history/older.kicad_sch", 120);
    set_age(proj / "_autosave-old_auto.kicad_sch", 120);

    std::string report;
    WalkNotes notes;
    ASSERT_TRUE(stage_archive(proj.string(), "video.kicad_sch", "video", report, notes)) << report;
    EXPECT_EQ(notes.unsaved.kept,
              (std::vector<std::string>{"video.kicad_sch", "auto.kicad_sch", "edited.kicad_sch"}));
    EXPECT_NE(report.find("\n  3 sheet(s) have changes that are not saved in KiCad:\n"
                          "    video.kicad_sch\n    auto.kicad_sch\n    edited.kicad_sch\n\n"
                          "ARCHIVE WRITTEN\n"),
              std::string::npos)
        << report;
    std::vector<std::pair<std::string, fs::path>> expected = {
        {"video.kicad_sch", proj / "video.kicad_sch"}};
    for (auto it = sheets.rbegin(); it != sheets.rend(); ++it)
        expected.push_back({*it, proj / *it});
    EXPECT_EQ(readers_disagree(tmp.path / work / "video.zip", expected), "");

    // Saved: KiCad wrote the history's bytes to the sheet and removed the
    // autosave file.
    write_bytes(proj / "video.kicad_sch", "(kicad_sch (version 20250114))\n");
    write_bytes(proj / "edited.kicad_sch", "(kicad_sch (version 20250114))\n");
    fs::remove(proj / "_autosave-auto.kicad_sch");
    report.clear();
    ASSERT_TRUE(stage_archive(proj.string(), "video.kicad_sch", "video", report, notes)) << report;
    EXPECT_TRUE(notes.unsaved.empty());
    EXPECT_EQ(report.find("not saved"), std::string::npos) << report;
}

TEST(StageArchive, AKicad5ProjectEndsWithItsOwnMessage) {
    TempFolder tmp;
    ScopedTmpdir env(tmp.path.c_str());
    write_bytes(tmp.path / "proj/amp.sch", "EESchema Schematic File Version 4\nEELAYER 30 0\n");
    std::string report;
    EXPECT_FALSE(stage((tmp.path / "proj").string(), "amp.kicad_sch", "amp", report));
    EXPECT_EQ(report,
              "files to submit (0, sheet hierarchy followed):\n\n"
              "zip failed: the project is in the KiCad 5 format. Open it in KiCad 6 or later and "
              "save it, then press the button again:\n  " +
                  (tmp.path / "proj/amp.kicad_sch").string());
    EXPECT_FALSE(fs::exists(tmp.path / work));
}
