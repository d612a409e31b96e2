#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "collect/archive_staging.hpp"
#include "collect_test_support.hpp"
#include "common/text.hpp"

using namespace collect_test;

namespace {

// Sets TMPDIR for one test and puts the old value back.
struct ScopedTmpdir {
    std::optional<std::string> saved;
    explicit ScopedTmpdir(const char* value) {
        if (const char* old = std::getenv("TMPDIR"))
            saved = old;
        if (value) {
            setenv("TMPDIR", value, 1);
        } else {
            unsetenv("TMPDIR");
        }
    }
    ~ScopedTmpdir() {
        if (saved) {
            setenv("TMPDIR", saved->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }
};

std::vector<std::string> numbered(const std::string& stem, int count) {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i)
        names.push_back(stem + std::to_string(i) + ".kicad_sch");
    return names;
}

TEST(StageArchive, ReportsTheFilesAndWritesTheArchive) {
    TempFolder tmp;
    ScopedTmpdir env((tmp.path / "t").c_str());
    fs::create_directories(tmp.path / "t");
    write_bytes(tmp.path / "proj/top.kicad_sch", schematic_naming({"sub/a.kicad_sch"}));
    write_bytes(tmp.path / "proj/sub/a.kicad_sch", schematic_naming({}));
    write_bytes(tmp.path / "proj/amp.kicad_pro", "{}\n");

    std::string report = "before\n";
    ASSERT_TRUE(stage_archive((tmp.path / "proj").string(), "top.kicad_sch", "amp", report))
        << report;
    fs::path archive = tmp.path / "t/brivanel/amp.zip";
    EXPECT_EQ(report,
              "before\n"
              "files to submit (3, sheet hierarchy followed):\n"
              "  top.kicad_sch\n  sub/a.kicad_sch\n  amp.kicad_pro\n\n"
              "ARCHIVE WRITTEN\n  " +
                  archive.string() + "\n  3 files, 0 KB in, 0 KB archive\n");
    EXPECT_EQ(staged_archive_path, wide(archive));
    EXPECT_EQ(readers_disagree(archive, {{"top.kicad_sch", tmp.path / "proj/top.kicad_sch"},
                                         {"sub/a.kicad_sch", tmp.path / "proj/sub/a.kicad_sch"},
                                         {"amp.kicad_pro", tmp.path / "proj/amp.kicad_pro"}}),
              "");
}

TEST(StageArchive, ListsTwelveNamesAndCountsTheRest) {
    TempFolder tmp;
    ScopedTmpdir env(tmp.path.c_str());
    std::vector<std::string> subs = numbered("s", 11);
    write_bytes(tmp.path / "proj/top.kicad_sch", schematic_naming(subs));
    for (const std::string& s : subs)
        write_bytes(tmp.path / "proj" / s, schematic_naming({}));

    std::string listing;  // the twelve names in visiting order: top, then s11 down to s1
    listing += "  top.kicad_sch\n";
    for (int i = 11; i >= 1; --i)
        listing += "  s" + std::to_string(i) + ".kicad_sch\n";

    std::string twelve;
    ASSERT_TRUE(stage_archive((tmp.path / "proj").string(), "top.kicad_sch", "top", twelve));
    EXPECT_EQ(twelve.substr(0, twelve.find("ARCHIVE WRITTEN")),
              "files to submit (12, sheet hierarchy followed):\n" + listing + "\n");

    write_bytes(tmp.path / "proj/top.kicad_pro", "{}");
    std::string thirteen;
    ASSERT_TRUE(stage_archive((tmp.path / "proj").string(), "top.kicad_sch", "top", thirteen));
    EXPECT_EQ(
        thirteen.substr(0, thirteen.find("ARCHIVE WRITTEN")),
        "files to submit (13, sheet hierarchy followed):\n" + listing + "  ... and 1 more\n\n");
    EXPECT_NE(thirteen.find("  13 files, "), std::string::npos);
}

TEST(StageArchive, NamesFourOfFiveOutsideSheetsAndCountsKilobytes) {
    TempFolder tmp;
    ScopedTmpdir env(tmp.path.c_str());
    std::vector<std::string> subs;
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
    ASSERT_TRUE(stage_archive((tmp.path / "proj").string(), "top.kicad_sch", "top", report))
        << report;

    std::string outside = "\n  5 sheet(s) live OUTSIDE the project dir:\n";
    for (int i = 5; i >= 2; --i)
        outside += "    " + (tmp.path / ("o" + std::to_string(i)) / "s.kicad_sch").string() + "\n";
    EXPECT_NE(report.find("  s.kicad_sch\n" + outside + "\nARCHIVE WRITTEN\n"), std::string::npos)
        << report;
    EXPECT_EQ(report.find("o1/s.kicad_sch"), std::string::npos) << "the fifth path is not listed";

    std::uint64_t in = 0;
    in += fs::file_size(tmp.path / "proj/top.kicad_sch");
    for (int i = 1; i <= 5; ++i)
        in += fs::file_size(tmp.path / ("o" + std::to_string(i)) / "s.kicad_sch");
    std::uint64_t out = fs::file_size(tmp.path / "brivanel/top.zip");
    EXPECT_NE(report.find("  6 files, " + std::to_string(in / 1024) + " KB in, " +
                          std::to_string(out / 1024) + " KB archive\n"),
              std::string::npos)
        << report;
    EXPECT_GE(in / 1024, 17u);
}

TEST(StageArchive, WithNothingToSubmitCreatesNothing) {
    TempFolder tmp;
    ScopedTmpdir env(tmp.path.c_str());
    fs::create_directories(tmp.path / "proj");
    staged_archive_path = u"earlier";
    std::string report;
    EXPECT_FALSE(stage_archive((tmp.path / "proj").string(), "top.kicad_sch", "top", report));
    EXPECT_EQ(report,
              "files to submit (0, sheet hierarchy followed):\n\n"
              "No schematic or project files found to submit.");
    EXPECT_FALSE(fs::exists(tmp.path / "brivanel"));
    EXPECT_EQ(staged_archive_path, u"earlier");
}

TEST(StageArchive, AFailureKeepsTheEarlierArchiveAndPath) {
    TempFolder tmp;
    ScopedTmpdir env(tmp.path.c_str());
    write_bytes(tmp.path / "proj/top.kicad_sch", schematic_naming({}));
    std::string first;
    ASSERT_TRUE(stage_archive((tmp.path / "proj").string(), "top.kicad_sch", "top", first));
    fs::path archive = tmp.path / "brivanel/top.zip";
    const std::string earlier = read_bytes(archive);

    // A project file that is listed but cannot be opened: a dangling link.
    fs::create_symlink(tmp.path / "nowhere", tmp.path / "proj/gone.kicad_pro");
    staged_archive_path = u"earlier";
    std::string report;
    EXPECT_FALSE(stage_archive((tmp.path / "proj").string(), "top.kicad_sch", "top", report));
    EXPECT_EQ(
        report,
        "files to submit (2, sheet hierarchy followed):\n  top.kicad_sch\n  gone.kicad_pro\n\n"
        "zip failed: could not read gone.kicad_pro");
    EXPECT_EQ(read_bytes(archive), earlier);
    EXPECT_EQ(staged_archive_path, u"earlier");
    EXPECT_EQ(
        std::distance(fs::directory_iterator(tmp.path / "brivanel"), fs::directory_iterator()), 1);
}

TEST(StageArchive, AWorkingFolderThatCannotBeMadeIsACreateFailure) {
    TempFolder tmp;
    write_bytes(tmp.path / "not_a_folder", "x");
    ScopedTmpdir env((tmp.path / "not_a_folder").c_str());
    write_bytes(tmp.path / "proj/top.kicad_sch", schematic_naming({}));
    std::string report;
    EXPECT_FALSE(stage_archive((tmp.path / "proj").string(), "top.kicad_sch", "top", report));
    EXPECT_EQ(report.substr(report.find("\n\n") + 2), "zip failed: could not create the archive");
}

TEST(StageArchive, StagingAgainReplacesTheArchive) {
    TempFolder tmp;
    ScopedTmpdir env(tmp.path.c_str());
    write_bytes(tmp.path / "proj/top.kicad_sch", schematic_naming({"a.kicad_sch"}));
    write_bytes(tmp.path / "proj/a.kicad_sch", std::string(4000, 'a'));
    std::string report;
    ASSERT_TRUE(stage_archive((tmp.path / "proj").string(), "top.kicad_sch", "top", report));
    write_bytes(tmp.path / "proj/top.kicad_sch", schematic_naming({}));
    ASSERT_TRUE(stage_archive((tmp.path / "proj").string(), "top.kicad_sch", "top", report));
    EXPECT_EQ(readers_disagree(tmp.path / "brivanel/top.zip",
                               {{"top.kicad_sch", tmp.path / "proj/top.kicad_sch"}}),
              "");
}

TEST(StageArchive, WorkingFolderLiesUnderTmpdirElseTmp) {
    {
        ScopedTmpdir env(nullptr);
        EXPECT_EQ(working_folder(), u"/tmp/brivanel");
    }
    {
        ScopedTmpdir env("");
        EXPECT_EQ(working_folder(), u"/tmp/brivanel");
    }
    {
        ScopedTmpdir env("/var/tmp/");
        EXPECT_EQ(working_folder(), u"/var/tmp/brivanel");
    }
}

TEST(StageArchive, ANonAsciiTemporaryFolderWorks) {
    TempFolder tmp;
    const fs::path temp = tmp.path / "J\xC3\xBCrgen \xE5\xB1\xB1\xE7\x94\xB0";  // Jürgen 山田
    fs::create_directories(temp);
    ScopedTmpdir env(temp.c_str());
    write_bytes(tmp.path / "proj/top.kicad_sch", schematic_naming({}));
    std::string report;
    ASSERT_TRUE(stage_archive((tmp.path / "proj").string(), "top.kicad_sch", "top", report))
        << report;
    EXPECT_NE(report.find("  " + (temp / "brivanel/top.zip").string() + "\n"), std::string::npos);
    EXPECT_EQ(staged_archive_path, utf8_to_wide((temp / "brivanel/top.zip").string()));
    EXPECT_EQ(readers_disagree(temp / "brivanel/top.zip",
                               {{"top.kicad_sch", tmp.path / "proj/top.kicad_sch"}}),
              "");
}

}  // namespace
