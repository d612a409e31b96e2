// The shared helpers: path pieces, text conversion, environment, files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/env.hpp"
#include "common/files.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"

namespace fs = std::filesystem;

namespace {

struct PathCase {
    std::string path, parent, name, stem;
};

TEST(PathPieces, EitherSeparatorCounts) {
    const PathCase cases[] = {
        {"C:\\work\\amp\\amp.kicad_pro", "C:\\work\\amp", "amp.kicad_pro", "amp"},
        {"/home/u/amp/amp.kicad_pro", "/home/u/amp", "amp.kicad_pro", "amp"},
        {"C:/mixed\\dir/x.tar.gz", "C:/mixed\\dir", "x.tar.gz", "x.tar"},
        {"bare.kicad_sch", "", "bare.kicad_sch", "bare"},
        {"noext", "", "noext", "noext"},
        {"dir/.hidden", "dir", ".hidden", ""},
        {"dir/", "dir", "", ""},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parent_folder(c.path), c.parent) << c.path;
        EXPECT_EQ(file_name_of(c.path), c.name) << c.path;
        EXPECT_EQ(file_stem(c.path), c.stem) << c.path;
    }
    EXPECT_EQ(file_name_of(std::u16string(u"C:\\t\\brivanel\\amp.zip")), u"amp.zip");
    EXPECT_EQ(parent_folder(std::u16string(u"amp.zip")), u"");
}

TEST(TextConversion, RoundTripsAndKeepsEmbeddedZeros) {
    std::string text("a\0b\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 12);
    std::u16string wide = utf8_to_wide(text);
    EXPECT_EQ(wide, (std::u16string{u'a', u'\0', u'b', 0xE9, 0x20AC, 0xD83D, 0xDE00}));
    EXPECT_EQ(wide_to_utf8(wide), text);
    EXPECT_EQ(utf8_to_wide(""), u"");
    EXPECT_EQ(wide_to_utf8(u""), "");
}

TEST(TextConversion, IllFormedInputBecomesReplacementCharacters) {
    EXPECT_EQ(utf8_to_wide("a\xFF"
                           "b"),
              (std::u16string{u'a', 0xFFFD, u'b'}));
    EXPECT_EQ(utf8_to_wide("\xC3"), (std::u16string{0xFFFD}));               // cut short
    EXPECT_EQ(utf8_to_wide("\xC0\xAF"), (std::u16string{0xFFFD, 0xFFFD}));   // overlong
    EXPECT_EQ(wide_to_utf8(std::u16string{0xD800, u'x'}), "\xEF\xBF\xBDx");  // lone surrogate
}

TEST(AsciiLower, OnlyAsciiLettersChange) {
    EXPECT_EQ(ascii_lower("AmP-Z\xC3\x89@[`"), "amp-z\xC3\x89@[`");
}

TEST(NumberFormatting, DecimalWithoutPadding) {
    EXPECT_EQ(format_unsigned(0), "0");
    EXPECT_EQ(format_unsigned(4294967295u), "4294967295");
    EXPECT_EQ(format_signed(-1), "-1");
    EXPECT_EQ(format_signed(-9223372036854775807LL - 1), "-9223372036854775808");
}

TEST(Environment, LongValuesCountAsUnset) {
    setenv("LUMO_TEST_VALUE", std::string(8191, 'x').c_str(), 1);
    EXPECT_EQ(get_env("LUMO_TEST_VALUE").size(), 8191u);
    setenv("LUMO_TEST_VALUE", std::string(8192, 'x').c_str(), 1);
    EXPECT_EQ(get_env("LUMO_TEST_VALUE"), "");
    setenv("LUMO_TEST_VALUE", "", 1);
    EXPECT_EQ(get_env("LUMO_TEST_VALUE"), "");
    setenv("LUMO_TEST_VALUE", "C:\\Us\xC3\xA9r", 1);
    EXPECT_EQ(get_env_wide("LUMO_TEST_VALUE"), u"C:\\Us\u00e9r");
    unsetenv("LUMO_TEST_VALUE");
    EXPECT_EQ(get_env("LUMO_TEST_VALUE"), "");
    EXPECT_EQ(get_env_wide("LUMO_TEST_VALUE"), u"");
}

class Files : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("lumo-files-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::u16string wide(const fs::path& p) { return utf8_to_wide(p.string()); }
    fs::path dir;
};

TEST_F(Files, ReadWholeFileReadsEveryByteAndRefusesWhatCannotBeOpened) {
    std::string content(200000, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7);
    std::ofstream(dir / "f.bin", std::ios::binary) << content;
    std::string out = "stale";
    ASSERT_TRUE(read_whole_file((dir / "f.bin").string(), out));
    EXPECT_EQ(out, content);
    out = "stale";
    ASSERT_TRUE(read_whole_file(wide(dir / "f.bin"), out));
    EXPECT_EQ(out, content);
    EXPECT_FALSE(read_whole_file((dir / "missing").string(), out));
    EXPECT_FALSE(read_whole_file(wide(dir), out));  // a folder is not a file
}

// The bytes are read straight into the string, sized from the file: sizes at
// and around the read step, an empty file, a pipe whose size is unknown, and
// appending behind what a string already holds.
TEST_F(Files, ReadingSizesItselfToTheBytesThatCome) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{8192}, size_t{65535}, size_t{65536},
                        size_t{65537}, size_t{3 * 65536}}) {
        std::string content(size, '\0');
        for (size_t i = 0; i < size; ++i)
            content[i] = static_cast<char>(i * 13 + 5);
        std::ofstream(dir / "f.bin", std::ios::binary) << content;
        std::string out = "stale";
        ASSERT_TRUE(read_whole_file((dir / "f.bin").string(), out)) << size;
        EXPECT_EQ(out, content) << size;
        out = "stale";
        ASSERT_TRUE(read_whole_file(wide(dir / "f.bin"), out)) << size;
        EXPECT_EQ(out, content) << size;
        out = "head";
        ASSERT_TRUE(append_whole_file(wide(dir / "f.bin"), out, 100)) << size;
        EXPECT_EQ(out, "head" + content) << size;
        EXPECT_GE(out.capacity(), out.size() + 100) << size;
        EXPECT_EQ(file_size(wide(dir / "f.bin")), size);
    }
    EXPECT_EQ(file_size(wide(dir / "missing")), 0u);
    EXPECT_EQ(file_size(wide(dir)), 0u);
    std::string out = "kept";
    EXPECT_FALSE(append_whole_file(wide(dir / "missing"), out, 0));
    EXPECT_FALSE(append_whole_file(wide(dir), out, 0));
    EXPECT_EQ(out, "kept");
}

TEST_F(Files, OnlyRegularFilesAreRead) {
    // A device never ends and a pipe without a writer would wait for ever:
    // both count as files that cannot be opened, at once.
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    std::string out = "kept";
    EXPECT_FALSE(read_whole_file(wide(dir / "pipe"), out));
    EXPECT_FALSE(read_whole_file((dir / "pipe").string(), out));
    EXPECT_FALSE(append_whole_file(wide(dir / "pipe"), out, 0));
    EXPECT_FALSE(read_whole_file(std::string("/dev/zero"), out));
    EXPECT_EQ(out, "kept");
}

TEST_F(Files, ReplacingWriteLeavesOldFileWholeOnFailure) {
    std::u16string target = wide(dir / "out.zip");
    ASSERT_EQ(write_file_replacing(target, "first"), WriteOutcome::ok);
    ASSERT_EQ(write_file_replacing(target, "second"), WriteOutcome::ok);
    std::string out;
    ASSERT_TRUE(read_whole_file(target, out));
    EXPECT_EQ(out, "second");

    // A folder in the way of the target: the move fails, nothing is left.
    fs::create_directories(dir / "blocked.zip" / "inside");
    EXPECT_EQ(write_file_replacing(wide(dir / "blocked.zip"), "x"), WriteOutcome::create_failed);
    EXPECT_EQ(write_file_replacing(wide(dir / "no" / "such" / "folder.zip"), "x"),
              WriteOutcome::create_failed);
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    }
}

TEST_F(Files, AbsolutePathResolvesDotSegmentsByText) {
    EXPECT_EQ(absolute_path(u"/a/b/../c/./d.kicad_sch"), u"/a/c/d.kicad_sch");
    EXPECT_EQ(absolute_path(u"/a//b/"), u"/a/b");
    EXPECT_EQ(absolute_path(u"/.."), u"/");
    std::string cwd = fs::current_path().string();
    EXPECT_EQ(absolute_path(u"x/../y"), utf8_to_wide(cwd + "/y"));
    std::u16string too_long = u"/" + std::u16string(1100, u'a');
    EXPECT_EQ(absolute_path(too_long), too_long);
}

TEST_F(Files, ListFolderTellsFoldersFromFiles) {
    fs::create_directories(dir / "sub");
    std::ofstream(dir / "amp.kicad_pro") << "{}";
    std::vector<FolderEntry> entries;
    ASSERT_TRUE(list_folder(wide(dir), entries));
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& e : entries)
        EXPECT_EQ(e.is_directory, e.name == u"sub");
    EXPECT_FALSE(list_folder(wide(dir / "missing"), entries));
}

}  // namespace
