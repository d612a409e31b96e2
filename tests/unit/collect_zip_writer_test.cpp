/*
 * Checks the archives made by write_zip and by the feed functions against bytes assembled here
 * field by field, and has independent ZIP readers confirm many of them. The usual path is that
 * prepare writes sources into a temporary folder, write_zip packs them into out.zip, the test
 * compares bytes at known offsets, and readers_disagree opens the result. Counters and error
 * strings often start with marker values such as 42, which show whether a call wrote to them.
 * Where the worker count varies, the archive of one worker is the reference. The feed tests hand
 * files over in list order before finish_zip_feed supplies the final names.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "collect/raw_deflate.hpp"
#include "collect/sheet_walk.hpp"
#include "collect/zip_feed.hpp"
#include "collect/zip_format.hpp"
#include "collect/zip_writer.hpp"
#include "collect_test_support.hpp"

using namespace test_support;
using namespace std::string_literals;

namespace {

// Low byte first, as ZIP stores its numbers, so 0x0800 becomes 00 08. Bits above the sixteenth are
// dropped without notice, so callers must pass a value that fits.
std::string le16(std::uint32_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}
// Low half first, each half then low byte first: 0x04034B50 becomes 50 4B 03 04.
std::string le32(std::uint32_t v) {
    return le16(v & 0xFFFF) + le16(v >> 16);
}

// Comes to 7090 bytes: each line has 33 fixed characters, and the numbers 0 to 199 add 490 digits.
// The repetition makes it certain to shrink under deflate, which tests that expect method 8 rely
// on.
std::string text_of_some_kilobytes() {
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "(wire (pts (xy " + std::to_string(i) + " 20) (xy 40 20)))\n";
    return text;
}

// The seed is fixed, so each run gets the same bytes and a shorter result is a prefix of a longer
// one. Such noise gives deflate nothing to shorten, which forces the stored method.
std::string random_bytes(size_t n) {
    std::mt19937 gen(7);
    std::string out(n, '\0');
    for (char& c : out)
        c = static_cast<char>(gen() & 0xFF);
    return out;
}

// An entry name with its bytes. The name goes into the archive and not onto the disk, so it may
// hold folders, non-ASCII characters or a duplicate.
struct Source {
    std::string name;
    std::string content;
};

// Writes each source into `folder` under a file name of its own and returns
// the list that archives them under their entry names.
std::vector<SubmitFile> prepare(const fs::path& folder, const std::vector<Source>& sources,
                                std::vector<std::pair<std::string, fs::path>>* expected = nullptr) {
    std::vector<SubmitFile> files;
    for (size_t i = 0; i < sources.size(); ++i) {
        // Numbering by position keeps two entries with the same name apart on disk. Tests that
        // later remove or resize a source count on these names: src2 is the third source.
        fs::path path = folder / ("src" + std::to_string(i));
        write_bytes(path, sources[i].content);
        files.push_back({wide(path), sources[i].name});
        // The pairs follow list order, which is also the archive order that readers_disagree
        // requires.
        if (expected)
            expected->push_back({sources[i].name, path});
    }
    return files;
}

// The extra field a name needs: none for plain ASCII, else the Unicode Path
// field (ID 0x7075, version 1, the CRC-32 of the name, the name).
std::string unicode_path_extra(const std::string& name) {
    bool ascii = true;
    // The cast matters where char is signed: byte 0xC3 would be negative there and pass as less
    // than 0x80.
    for (char c : name)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii)
        return "";
    // The length counts the version byte, the four CRC bytes and the name, but not the four bytes
    // of ID and length. A name of 20 bytes gives a length of 25 and a field of 29 bytes. It must
    // stay within 16 bits, so names here may have at most 65530 bytes.
    return le16(0x7075) + le16(static_cast<std::uint32_t>(5 + name.size())) + "\x01"s +
           le32(crc32_of(name)) + name;
}

// Builds the 30 fixed bytes, then name and extra field. Flag 0x0800 is bit 11, which marks the
// name as UTF-8, and date 0x0021 is 1 January 1980 (year 0, month 1, day 1), so no clock time
// enters the archive. Offsets used by the tests follow from this layout: method at 8, CRC at 14,
// packed size at 18, size at 22, extra length at 28.
std::string local_header(std::uint16_t method, std::uint32_t crc, std::uint32_t packed,
                         std::uint32_t size, const std::string& name) {
    const std::string extra = unicode_path_extra(name);
    return "PK\x03\x04"s + le16(20) + le16(0x0800) + le16(method) + le16(0) + le16(0x0021) +
           le32(crc) + le32(packed) + le32(size) + le16(static_cast<std::uint32_t>(name.size())) +
           le16(static_cast<std::uint32_t>(extra.size())) + name + extra;
}

// Builds the 46 fixed bytes, then name and extra field. The fields shared with the local header
// sit two bytes later up to the extra length, because the version that made the entry comes first;
// the method is therefore at 10. The offset is where the entry's local header starts in the
// archive.
std::string central_header(std::uint16_t method, std::uint32_t crc, std::uint32_t packed,
                           std::uint32_t size, const std::string& name, std::uint32_t offset) {
    const std::string extra = unicode_path_extra(name);
    return "PK\x01\x02"s + le16(20) + le16(20) + le16(0x0800) + le16(method) + le16(0) +
           le16(0x0021) + le32(crc) + le32(packed) + le32(size) +
           le16(static_cast<std::uint32_t>(name.size())) +
           le16(static_cast<std::uint32_t>(extra.size())) + le16(0) + le16(0) + le16(0) + le32(0) +
           le32(offset) + name + extra;
}

TEST(Crc32, MatchesTheZipCheckValues) {
    EXPECT_EQ(crc32_of(""), 0u);
    EXPECT_EQ(crc32_of("123456789"), 0xCBF43926u);
    EXPECT_EQ(crc32_of("abc"), 0x352441C2u);
    // A single zero byte must still change the CRC, which a calculation starting from a zero
    // register would miss.
    EXPECT_EQ(crc32_of(std::string(1, '\0')), 0xD202EF8Du);
    EXPECT_EQ(crc32_of("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
    EXPECT_EQ(crc32_of(std::string(32, '\xFF')), 0xFF6CAB0Bu);

    // Prefixes of one byte pattern, around and across eight-byte blocks
    // (values from Python's zlib.crc32).
    std::string pattern;
    // Since 37 is odd, the pattern runs through 256 different bytes before it repeats, so bytes
    // swapped or skipped within a block change the result.
    for (int i = 0; i < 300; ++i)
        pattern += static_cast<char>((i * 37 + 11) % 256);
    const std::pair<size_t, std::uint32_t> prefixes[] = {
        {7, 0xEF6F3B31u},  {8, 0x648BAD8Bu},   {9, 0x17DC5F9Eu},   {15, 0x53605EE3u},
        {16, 0x24E8A988u}, {17, 0xCDFC844Au},  {63, 0xBAE609D9u},  {64, 0xFFBAE609u},
        {65, 0x4A2F75D7u}, {255, 0x6626D95Du}, {300, 0x32EC5E76u},
    };
    for (const auto& [length, crc] : prefixes)
        EXPECT_EQ(crc32_of(pattern.substr(0, length)), crc) << length << " bytes";
}

// Stored, deflated, empty, non-ASCII and duplicate entries, checked field by
// field and then by every reader.
TEST(ZipWriter, WritesEveryHeaderFieldAsTheFormatSays) {
    TempFolder tmp;
    const std::string text = text_of_some_kilobytes();
    const std::string name_utf8 = "sch\xC3\xA9ma/\xC3\xBC.kicad_sch";  // schéma/ü.kicad_sch
    const std::vector<Source> sources = {
        {"empty.txt", ""}, {"abc.txt", "abc"},   {"notes.txt", text},
        {name_utf8, "x"},  {"dup.txt", "first"}, {"dup.txt", "second"},
    };
    std::vector<std::pair<std::string, fs::path>> expected;
    std::vector<SubmitFile> files = prepare(tmp.path, sources, &expected);
    fs::path archive = tmp.path / "out.zip";
    // A successful call must leave the error text as it was, while the 99 in bytes_in below must
    // be replaced and not added to.
    std::string error = "untouched";
    std::uint64_t bytes_in = 99, bytes_out = 0;
    ASSERT_TRUE(write_zip(files, wide(archive), error, bytes_in, bytes_out)) << error;
    EXPECT_EQ(error, "untouched");
    const std::string zip = read_bytes(archive);
    EXPECT_EQ(bytes_out, zip.size());
    // Counts source bytes before compression: 0 + 3 + 7090 + 1 + 5 + 6 = 7105.
    EXPECT_EQ(bytes_in, 0u + 3 + text.size() + 1 + 5 + 6);

    // Position of the next local header. It moves entry by entry while central collects the
    // directory records expected after the last one, so the entries must be checked in archive
    // order.
    size_t at = 0;
    std::string central;
    auto expect_stored = [&](const std::string& name, const std::string& content) {
        std::uint32_t crc = crc32_of(content);
        auto size = static_cast<std::uint32_t>(content.size());
        std::string header = local_header(0, crc, size, size, name);
        EXPECT_EQ(zip.substr(at, header.size()), header) << name;
        EXPECT_EQ(zip.substr(at + header.size(), content.size()), content) << name;
        // The record needs the offset of this entry's header, so it is built before the position
        // moves on. empty.txt takes 30 + 9 bytes, which puts abc.txt at 39, and its 30 + 7 + 3
        // bytes put notes.txt at 79.
        central += central_header(0, crc, size, size, name, static_cast<std::uint32_t>(at));
        at += header.size() + content.size();
    };
    expect_stored("empty.txt", "");
    EXPECT_EQ(zip.substr(14, 12), std::string(12, '\0')) << "empty file: CRC and sizes 0";
    expect_stored("abc.txt", "abc");

    // The text is deflated: method 8, a smaller packed size, the original's CRC and size.
    ASSERT_EQ(zip.substr(at + 8, 2), le16(8)) << "a text of some KB must come out deflated";
    // The packed size depends on the deflate library, so it is read from the archive instead of
    // being fixed here. The loop goes from the highest byte down: bytes 34 12 00 00 give 0x1234.
    std::uint32_t packed = 0;
    for (int k = 3; k >= 0; --k)
        packed = packed << 8 | static_cast<unsigned char>(zip[at + 18 + static_cast<size_t>(k)]);
    EXPECT_GT(packed, 0u);
    EXPECT_LT(packed, text.size());
    std::string header = local_header(8, crc32_of(text), packed,
                                      static_cast<std::uint32_t>(text.size()), "notes.txt");
    EXPECT_EQ(zip.substr(at, header.size()), header);
    central += central_header(8, crc32_of(text), packed, static_cast<std::uint32_t>(text.size()),
                              "notes.txt", static_cast<std::uint32_t>(at));
    // The packed bytes are stepped over without a comparison; readers_disagree unpacks them at the
    // end.
    at += header.size() + packed;

    expect_stored(name_utf8, "x");  // UTF-8 bytes with bit 11 set and the Unicode Path field
    expect_stored("dup.txt", "first");
    expect_stored("dup.txt", "second");

    // After the last entry the position is the start of the central directory, which must follow
    // without a gap.
    EXPECT_EQ(zip.substr(at, central.size()), central);
    // The count appears twice, for this disk and for the whole archive, followed by the
    // directory's size and offset and an empty comment. Comparing up to the end of the file also
    // shows that nothing comes after the record.
    std::string end = "PK\x05\x06"s + le16(0) + le16(0) + le16(6) + le16(6) +
                      le32(static_cast<std::uint32_t>(central.size())) +
                      le32(static_cast<std::uint32_t>(at)) + le16(0);
    EXPECT_EQ(zip.substr(at + central.size()), end);

    EXPECT_EQ(readers_disagree(archive, expected), "");
}

TEST(ZipWriter, StoresWhatDeflateCannotShrink) {
    TempFolder tmp;
    // Two reasons for storing: noise has no repeats to use, and "ab" is too short, since its
    // smallest coded deflate block takes 3 + 16 + 7 bits, or 4 bytes for 2.
    const std::vector<Source> sources = {{"noise.bin", random_bytes(3000)}, {"ab.txt", "ab"}};
    std::vector<std::pair<std::string, fs::path>> expected;
    std::vector<SubmitFile> files = prepare(tmp.path, sources, &expected);
    fs::path archive = tmp.path / "out.zip";
    std::string error;
    std::uint64_t bytes_in = 0, bytes_out = 0;
    ASSERT_TRUE(write_zip(files, wide(archive), error, bytes_in, bytes_out)) << error;
    const std::string zip = read_bytes(archive);
    EXPECT_EQ(zip.substr(8, 2), le16(0));
    EXPECT_EQ(zip.substr(18, 4), le32(3000));  // packed size equals the size
    EXPECT_EQ(zip.substr(22, 4), le32(3000));
    // The method of the second entry: the first one takes 30 header bytes, 9 for noise.bin and
    // 3000 of content, so the second header starts at 3039.
    EXPECT_EQ(zip.substr(30 + 9 + 3000 + 8, 2), le16(0));
    EXPECT_EQ(readers_disagree(archive, expected), "");
}

TEST(ZipWriter, WithoutZlibEveryEntryIsStoredAndValid) {
    TempFolder tmp;
    const std::vector<Source> sources = {{"notes.txt", text_of_some_kilobytes()},
                                         {"empty", ""},
                                         {"sub/b.kicad_sch", text_of_some_kilobytes()}};
    std::vector<std::pair<std::string, fs::path>> expected;
    std::vector<SubmitFile> files = prepare(tmp.path, sources, &expected);
    fs::path archive = tmp.path / "out.zip";
    std::string error;
    std::uint64_t bytes_in = 0, bytes_out = 0;
    ASSERT_TRUE(
        write_zip(files, wide(archive), error, bytes_in, bytes_out, ZipCompression::stored_only));
    // With nothing compressed the size can be worked out: three local headers with names of 9, 5
    // and 15 bytes, two texts of 7090, three central headers with the same names, and the end
    // record of 22. That makes 14488. The names are ASCII, so no extra fields are added.
    EXPECT_EQ(bytes_out,
              3 * 30 + 9 + 5 + 15 + 2 * sources[0].content.size() + 3 * 46 + 9 + 5 + 15 + 22);
    const std::string zip = read_bytes(archive);
    // Searching the whole archive for the signature works because the stored texts cannot contain
    // it. Each search resumes behind the four bytes just found, otherwise it would find them
    // again.
    for (size_t at = zip.find("PK\x01\x02"); at != std::string::npos;
         at = zip.find("PK\x01\x02", at + 4)) {
        EXPECT_EQ(zip.substr(at + 10, 2), le16(0)) << "central entry at " << at;
    }
    EXPECT_EQ(readers_disagree(archive, expected), "");
}

TEST(ZipWriter, AnEmptyListGivesTheEndRecordAlone) {
    TempFolder tmp;
    fs::path archive = tmp.path / "out.zip";
    std::string error;
    // Starts at 5 to show that an empty list still sets the count to 0.
    std::uint64_t bytes_in = 5, bytes_out = 0;
    ASSERT_TRUE(write_zip({}, wide(archive), error, bytes_in, bytes_out));
    EXPECT_EQ(bytes_in, 0u);
    EXPECT_EQ(bytes_out, 22u);
    // Four signature bytes and 18 zeros: no entries, and a directory of size 0 at offset 0.
    EXPECT_EQ(read_bytes(archive), "PK\x05\x06"s + std::string(18, '\0'));
    EXPECT_EQ(readers_disagree(archive, {}), "");
}

// The first unreadable file in list order is the one reported, however many
// workers read ahead of the writer (and past the failing files).
TEST(ZipWriter, AnUnreadableFileLeavesTheEarlierArchiveAlone) {
    for (const std::size_t workers : {std::size_t{1}, std::size_t{8}}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        TempFolder tmp;
        std::vector<SubmitFile> files = prepare(tmp.path, {{"a.txt", "1234"},
                                                           {"b.txt", "123456"},
                                                           {"c.txt", ""},
                                                           {"d.txt", text_of_some_kilobytes()},
                                                           {"e.txt", "e"}});
        // Removes the sources of c.txt and e.txt. With eight workers e.txt may fail first, yet the
        // message must name c.txt.
        fs::remove(tmp.path / "src2");
        fs::remove(tmp.path / "src4");
        fs::path archive = tmp.path / "out.zip";
        write_bytes(archive, "earlier archive");
        std::string error;
        std::uint64_t bytes_in = 0, bytes_out = 42;
        EXPECT_FALSE(write_zip(files, wide(archive), error, bytes_in, bytes_out,
                               ZipCompression::deflate_when_available, workers));
        EXPECT_EQ(error, "could not read c.txt");
        // Counts the entries before the failing one, 4 + 6 bytes. d.txt comes later in the list,
        // so it does not count even if a worker has already read it.
        EXPECT_EQ(bytes_in, 10u);
        EXPECT_EQ(bytes_out, 42u);
        EXPECT_EQ(read_bytes(archive), "earlier archive");
        // Looks for leftovers: src0, src1, src3 and out.zip remain, so a fifth regular file would
        // be a temporary one that was not removed.
        size_t count = 0;
        for (const auto& entry : fs::directory_iterator(tmp.path))
            count += entry.is_regular_file();
        EXPECT_EQ(count, 4u) << "three sources and the earlier archive, no temporary file";
    }
}

// Memory that runs out while a file is read fails that entry as an unreadable
// file does: write_zip says so and the earlier archive stays. The file is a
// sparse one larger than the address space left to a child process.
TEST(ZipWriter, MemoryThatRunsOutFailsTheArchiveAndKeepsTheEarlierOne) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator ends the process instead of throwing";
#endif
    for (const std::size_t workers : {std::size_t{1}, std::size_t{4}}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        TempFolder tmp;
        std::vector<SubmitFile> files =
            prepare(tmp.path, {{"a.txt", "1234"}, {"big.kicad_sch", ""}, {"c.txt", "c"}});
        // Gives the file a length of 1 GiB without writing content, so the disk needs almost no
        // room while a reader still faces the full size.
        fs::resize_file(tmp.path / "src1", std::uintmax_t{1} << 30);
        fs::path archive = tmp.path / "out.zip";
        write_bytes(archive, "earlier archive");
        // The first number in statm is the size of the process's address space in pages. The cap
        // allows 512 MiB beyond that, enough for normal work but not for the 1 GiB file.
        std::size_t pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t cap = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{512} << 20);

        // The limit must hold in a child process, since it would otherwise stay in force for the
        // tests that follow.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Whatever escapes write_zip ends the child here, not in the
            // test framework's handler (which would go on with other tests).
            try {
                rlimit limit{cap, cap};
                // Once the cap is reached the system refuses more address space, and allocations
                // in the child fail with an exception.
                setrlimit(RLIMIT_AS, &limit);
                std::string error;
                std::uint64_t bytes_in = 0, bytes_out = 42;
                const bool written = write_zip(files, wide(archive), error, bytes_in, bytes_out,
                                               ZipCompression::deflate_when_available, workers);
                // The child has its own copy of memory, so its results reach the parent through a
                // file.
                write_bytes(tmp.path / "outcome", (written ? "written" : error) + ", " +
                                                      std::to_string(bytes_in) + " in, " +
                                                      std::to_string(bytes_out) + " out");
                // Leaves without running destructors, so the child's copy of tmp does not act on
                // the folder the parent still has to read.
                _exit(0);
            } catch (...) {
                _exit(3);
            }
        }
        // A child ended by a signal or by code 3 fails the assertion below, so the outcome file is
        // read only after an orderly exit.
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer did not return";
        // The 4 bytes are those of a.txt, the entry before the failing one, and the 42 is the
        // marker that a failed call leaves in place.
        EXPECT_EQ(read_bytes(tmp.path / "outcome"),
                  "not enough memory to pack big.kicad_sch, 4 in, 42 out");
        EXPECT_EQ(read_bytes(archive), "earlier archive");
    }
}

// The start of a local header with the given method.
std::string local_method(std::uint16_t method) {
    // Ten bytes, ending with the method field. The mixed fixture is searched for them to prove
    // that both methods occur.
    return "PK\x03\x04"s + le16(20) + le16(0x0800) + le16(method);
}

// Many files of mixed kinds behind a large one: while the large file is
// deflated the others finish, wait in the queue until it is full, and then
// wait with their workers.
std::vector<Source> mixed_sources() {
    std::vector<Source> sources;
    std::string large;
    // Grows in steps of 7090 bytes and stops after 424 of them, at 3,006,160.
    while (large.size() < 3'000'000)
        large += text_of_some_kilobytes();
    sources.push_back({"large.kicad_sch", large});
    // The fixed seed gives the same sizes on each run, so a failure can be repeated.
    std::mt19937 gen(11);
    for (int i = 0; i < 60; ++i) {
        std::string content;
        // Of the 60 files 15 are noise of 150,000 to 249,999 bytes, 15 are empty and 30 are text.
        switch (i % 4) {
            case 0:
                content = random_bytes(150'000 + gen() % 100'000);  // stored
                break;
            case 1:
                content.clear();
                break;
            default:
                // Appends slices from the start of the text until n * 100 bytes are reached, at
                // most 39,900. A slice length above 7090 is cut to the whole text by substr, and n
                // = 0 leaves the file empty.
                for (auto n = static_cast<std::uint32_t>(gen() % 400); content.size() < n * 100;)
                    content += text_of_some_kilobytes().substr(0, 1 + gen() % 9000);
        }
        sources.push_back({"sheet" + std::to_string(i) + ".kicad_sch", content});
    }
    sources.push_back({"mixed.kicad_pro", "{}\n"});
    return sources;
}

// The archive does not depend on the number of workers: one (everything on
// the writer's thread), a few, or eight, on each fixture of these tests, on
// the example project and on a larger mixed one; with and without deflate.
TEST(ZipWriter, AnyNumberOfWorkersWritesTheSameBytes) {
    TempFolder tmp;
    struct Fixture {
        std::string name;
        std::vector<SubmitFile> files;
        std::vector<std::pair<std::string, fs::path>> expected;
    };
    std::vector<Fixture> fixtures;
    auto add = [&](const std::string& name, const std::vector<Source>& sources) {
        Fixture fixture{name, {}, {}};
        // Each fixture gets a folder of its own, because prepare uses the names src0, src1 and so
        // on each time.
        fixture.files = prepare(tmp.path / name, sources, &fixture.expected);
        fixtures.push_back(std::move(fixture));
    };
    add("header_fields", {{"empty.txt", ""},
                          {"abc.txt", "abc"},
                          {"notes.txt", text_of_some_kilobytes()},
                          {"sch\xC3\xA9ma/\xC3\xBC.kicad_sch", "x"},
                          {"dup.txt", "first"},
                          {"dup.txt", "second"}});
    add("incompressible", {{"noise.bin", random_bytes(3000)}, {"ab.txt", "ab"}});
    add("one_file", {{"a.txt", "new content"}});
    add("mixed", mixed_sources());
    add("empty", {});
    WalkNotes notes;
    Fixture example{"example",
                    walk_sheet_hierarchy(LUMO_SOURCE_DIR "/examples/amp", "amp.kicad_sch", notes),
                    {}};
    // The walk yields just the file list, so the pairs for the readers are derived from it.
    for (const SubmitFile& file : example.files)
        example.expected.push_back({file.archive_name, fs::path(path_text(file.source_path))});
    // Guards against a comparison of empty or partial archives, which would agree without showing
    // anything.
    ASSERT_EQ(example.files.size(), 6u);
    fixtures.push_back(std::move(example));

    for (const Fixture& fixture : fixtures) {
        for (ZipCompression compression :
             {ZipCompression::deflate_when_available, ZipCompression::stored_only}) {
            // Holds the archive of one worker for this fixture and compression. The worker counts
            // must start with 1, or the later ones would be compared with an empty string.
            std::string one;
            for (const std::size_t workers : {std::size_t{1}, std::size_t{3}, std::size_t{8}}) {
                SCOPED_TRACE(fixture.name + ", " + std::to_string(workers) + " workers" +
                             (compression == ZipCompression::stored_only ? ", stored" : ""));
                fs::path archive = tmp.path / (fixture.name + ".zip");
                std::string error;
                std::uint64_t bytes_in = 0, bytes_out = 0;
                ASSERT_TRUE(write_zip(fixture.files, wide(archive), error, bytes_in, bytes_out,
                                      compression, workers))
                    << error;
                std::string zip = read_bytes(archive);
                EXPECT_EQ(bytes_out, zip.size());
                if (workers == 1) {
                    one = zip;
                    // Makes sure the fixture does its job: if the entries were all stored or all
                    // deflated, equal archives would say little about the mix.
                    if (fixture.name == "mixed" && compression != ZipCompression::stored_only) {
                        EXPECT_NE(zip.find(local_method(zip_deflated)), std::string::npos);
                        EXPECT_NE(zip.find(local_method(zip_stored)), std::string::npos);
                    }
                    continue;
                }
                // Compares inside EXPECT_TRUE so that a failure does not print two archives of
                // several megabytes.
                EXPECT_TRUE(zip == one) << "differs from the archive of one worker";
                // One run of the readers is enough, as the archives of the other worker counts are
                // required to have the same bytes.
                if (workers == 8) {
                    EXPECT_EQ(readers_disagree(archive, fixture.expected), "");
                }
            }
        }
    }
}

TEST(ZipWriter, ReplacesAnExistingArchive) {
    TempFolder tmp;
    std::vector<std::pair<std::string, fs::path>> expected;
    std::vector<SubmitFile> files = prepare(tmp.path, {{"a.txt", "new content"}}, &expected);
    fs::path archive = tmp.path / "out.zip";
    // Much longer than the new archive, which holds 11 bytes of content, so writing over the start
    // of the old file would leave a tail and a wrong file size.
    write_bytes(archive, std::string(5000, 'o'));
    std::string error;
    std::uint64_t bytes_in = 0, bytes_out = 0;
    ASSERT_TRUE(write_zip(files, wide(archive), error, bytes_in, bytes_out));
    EXPECT_EQ(fs::file_size(archive), bytes_out);
    EXPECT_EQ(readers_disagree(archive, expected), "");
}

TEST(ZipWriter, AnArchiveThatCannotBeCreatedIsReported) {
    TempFolder tmp;
    std::vector<SubmitFile> files = prepare(tmp.path, {{"a.txt", "a"}});
    std::string error;
    std::uint64_t bytes_in = 0, bytes_out = 42;
    // The parent folder is missing, and the last check shows that the writer does not create it.
    EXPECT_FALSE(write_zip(files, wide(tmp.path / "no_such_folder" / "out.zip"), error, bytes_in,
                           bytes_out));
    EXPECT_EQ(error, "could not create the archive");
    EXPECT_EQ(bytes_out, 42u);
    EXPECT_FALSE(fs::exists(tmp.path / "no_such_folder"));
}

TEST(ZipWriter, RefusesWhatTheFormatCannotHold) {
    TempFolder tmp;
    fs::path archive = tmp.path / "out.zip";
    write_bytes(archive, "earlier archive");
    std::vector<SubmitFile> source = prepare(tmp.path, {{"a.txt", "a"}});

    // One more than a 16-bit field can hold, for the entry count and for the name length: 65536
    // would be written as 0. The list repeats one source, so no further files are needed.
    std::vector<SubmitFile> too_many(65536, source[0]);
    std::vector<SubmitFile> long_name = {{source[0].source_path, std::string(65536, 'n')}};
    for (const auto* files : {&too_many, &long_name}) {
        std::string error;
        std::uint64_t bytes_in = 0, bytes_out = 0;
        EXPECT_FALSE(write_zip(*files, wide(archive), error, bytes_in, bytes_out));
        EXPECT_EQ(error, "archive too large for the ZIP format");
        EXPECT_EQ(bytes_in, 0u) << "refused before reading";
        EXPECT_EQ(read_bytes(archive), "earlier archive");
    }

    // A file of 4 GiB or more: refused when added, the archive unchanged.
    ZipArchive zip;
    // The size is passed as a number apart from the packed bytes, so the limit can be tested with
    // one byte of data. 0x100000000 is 2^32, the first value that four bytes cannot hold.
    EXPECT_FALSE(zip_add_entry(zip, "big", 0, 0x100000000ull, zip_deflated, "x"));
    // A refused entry must leave no partial header or directory record behind, or the entries
    // added next would have wrong offsets.
    EXPECT_TRUE(zip.bytes.empty() && zip.central.empty() && zip.entries == 0);
    EXPECT_TRUE(zip_add_entry(zip, "big", 0, 0xFFFFFFFFull, zip_deflated, "x"));
    EXPECT_EQ(zip.bytes.substr(22, 4), le32(0xFFFFFFFF));
}

// Text that deflate shrinks, varied enough that each piece's dictionary
// (the 32 KB before it) changes what the piece becomes.
std::string sheet_text(std::size_t size) {
    // The fixed seed makes a shorter text a prefix of a longer one, so cases that differ by one
    // byte in size differ in that last byte alone.
    std::mt19937 gen(5);
    std::string text;
    while (text.size() < size)
        text += "(wire (pts (xy " + std::to_string(gen() % 5000) + " " +
                std::to_string(gen() % 5000) + ") (xy 40 20)) (uuid " + std::to_string(gen()) +
                "))\n";
    // The loop overshoots by up to one line, and the cut gives the exact size that the threshold
    // cases need, even in the middle of a line.
    text.resize(size);
    return text;
}

std::uint16_t method_of_first_entry(const std::string& zip) {
    // Bytes 8 and 9 of the first local header, low byte first: 08 00 gives 8. The archive must
    // have an entry, since the first ten bytes are taken for granted.
    return static_cast<std::uint16_t>(static_cast<unsigned char>(zip[8]) |
                                      static_cast<unsigned char>(zip[9]) << 8);
}

// A large entry is one raw deflate stream made of pieces: the same bytes
// for any number of workers, read right by every reader, and an entry no
// larger than the threshold is the one deflate call it always was.
TEST(ZipWriter, LargeEntriesInPiecesWriteTheSameBytesForAnyWorkers) {
    TempFolder tmp;
    const std::uint64_t threshold = zip_blocked_above;
    const std::size_t piece = raw_block_size;
    // The blocked_above value is the largest size still packed in one call. Lowering it to 100
    // lets a file of 301 bytes take the path of pieces.
    struct Case {
        std::string name;
        std::size_t size;
        std::uint64_t blocked_above;
    };
    const Case cases[] = {
        {"just below the threshold", threshold - 1, threshold},
        {"at the threshold", threshold, threshold},
        {"just above the threshold: two halves", threshold + 1, threshold},
        {"two full pieces", 2 * piece, threshold},
        {"two full pieces and one byte", 2 * piece + 1, threshold},
        {"three pieces", 3 * piece, threshold},
        {"three megabytes", 3'000'000, threshold},
        {"halves of a small file", 301, 100},
        {"an empty file", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::string, fs::path>> expected;
        const std::vector<SubmitFile> files =
            prepare(tmp.path / ("c" + std::to_string(c.size)),
                    {{"big.kicad_sch", sheet_text(c.size)}, {"p.kicad_pro", "{}\n"}}, &expected);
        auto archive_with = [&](std::size_t workers, std::uint64_t blocked_above) {
            fs::path archive = tmp.path / "out.zip";
            std::string error;
            std::uint64_t bytes_in = 0, bytes_out = 0;
            EXPECT_TRUE(write_zip(files, wide(archive), error, bytes_in, bytes_out,
                                  ZipCompression::deflate_when_available, workers, blocked_above))
                << error;
            // The 3 bytes are the small project file. It stands behind the large entry, so its
            // offset depends on the length of the joined pieces.
            EXPECT_EQ(bytes_in, c.size + 3);
            return read_bytes(archive);
        };
        const std::string one = archive_with(1, c.blocked_above);
        for (const std::size_t workers : {std::size_t{2}, std::size_t{3}, std::size_t{8}})
            EXPECT_TRUE(archive_with(workers, c.blocked_above) == one) << workers << " workers";
        // No size exceeds this limit, so the entry is packed in one call and serves as the measure
        // for the pieces.
        const std::string in_one_call = archive_with(1, UINT64_MAX);
        // Strictly greater: a file exactly at the threshold stays whole, and so does the empty
        // file with a limit of 0. Above it the bytes must differ, which proves that pieces were
        // used, while the archive may grow by about one percent and 64 bytes.
        if (c.size > c.blocked_above) {
            EXPECT_FALSE(one == in_one_call) << "not deflated in pieces";
            EXPECT_EQ(method_of_first_entry(one), zip_deflated);
            // What the pieces cost: a few bytes of flush markers and the
            // matches that a piece cannot reach across.
            EXPECT_LT(one.size(), in_one_call.size() + in_one_call.size() / 100 + 64);
        } else {
            EXPECT_TRUE(one == in_one_call) << "an entry this small keeps its one deflate call";
        }
        fs::path archive = tmp.path / "out.zip";
        // The last call left the archive packed in one call under this name, so the one made under
        // the case's own limit is put back before the readers run.
        write_bytes(archive, one);
        EXPECT_EQ(readers_disagree(archive, expected), "");
    }
}

// Names that are not plain ASCII carry the Unicode Path field unless the
// field's 16-bit length cannot hold them.
TEST(ZipFormat, TheUnicodePathFieldGoesWhereItFits) {
    // The two sides of the limit: 4 + 5 + 65526 bytes make 65535, the largest extra length that 16
    // bits hold, and one more byte in the name is too much.
    for (const std::size_t length : {std::size_t{65526}, std::size_t{65527}}) {
        ZipArchive zip;
        // The accented letter takes two bytes, hence length - 2. It makes the name non-ASCII,
        // without which no field would be expected at either length.
        const std::string name = "\xC3\xA9" + std::string(length - 2, 'n');
        ASSERT_TRUE(zip_add_entry(zip, name, 0, 0, zip_stored, ""));
        const std::string field = length == 65526 ? unicode_path_extra(name) : "";
        EXPECT_EQ(zip.bytes.substr(28, 2), le16(static_cast<std::uint32_t>(field.size())));
        // The entry has no content, so whatever follows the name up to the end is the extra field,
        // or nothing for the longer name.
        EXPECT_EQ(zip.bytes.substr(30 + length), field);
        EXPECT_EQ(zip.central.substr(46 + length), field);
    }
}

// Files handed over with their bytes make the archive that write_zip makes
// of the list: whichever names are still open when they arrive (the entries
// then wait for the end), however many workers pack them, and with entries
// around the size where pieces begin. The files are gone by then, so
// nothing is read again.
TEST(ZipFeed, HandedOverFilesMakeTheArchiveOfTheList) {
    TempFolder tmp;
    std::vector<Source> sources = mixed_sources();
    for (const std::size_t size :
         {std::size_t{zip_blocked_above} - 1, std::size_t{zip_blocked_above},
          std::size_t{zip_blocked_above} + 1, 2 * raw_block_size + 1})
        sources.push_back({"at" + std::to_string(size) + ".kicad_sch", sheet_text(size)});
    sources.push_back({"no\xC3\xABl.kicad_sch", ""});
    const std::vector<SubmitFile> files = prepare(tmp.path / "src", sources);
    std::string error;
    std::uint64_t bytes_in = 0, bytes_out = 0;
    const fs::path archive = tmp.path / "out.zip";
    // The reference archive is written from disk, with one worker, while the sources still exist.
    ASSERT_TRUE(write_zip(files, wide(archive), error, bytes_in, bytes_out,
                          ZipCompression::deflate_when_available, 1))
        << error;
    const std::string listed = read_bytes(archive);
    const std::uint64_t listed_in = bytes_in;
    // Keeps the contents in memory, since the folder is deleted next and each round below needs
    // them again.
    std::vector<std::string> contents;
    for (const SubmitFile& file : files)
        contents.push_back(read_bytes(path_text(file.source_path)));
    fs::remove_all(tmp.path / "src");

    // The function tells for a position in the list whether the name is still unknown when the
    // bytes are handed over. Such a file is fed with an empty name.
    struct Names {
        const char* name;
        std::function<bool(std::size_t)> open;
    };
    const Names patterns[] = {
        {"every name final", [](std::size_t) { return false; }},
        {"the first name open", [](std::size_t i) { return i == 0; }},
        {"every third name open", [](std::size_t i) { return i % 3 == 1; }},
    };
    for (const Names& names : patterns) {
        // Zero workers is included: the feed must then still finish and produce the same archive.
        for (const std::size_t workers : {0u, 1u, 2u, 3u, 8u}) {
            SCOPED_TRACE(std::string(names.name) + ", " + std::to_string(workers) + " workers");
            ZipFeed feed(ZipCompression::deflate_when_available, workers);
            // Files are fed in list order, because finish_zip_feed matches them with the final
            // names by position. The content is copied for each call, as the later rounds use it
            // again.
            for (std::size_t i = 0; i < files.size(); ++i)
                feed_zip_file(feed, names.open(i) ? "" : files[i].archive_name,
                              std::string(contents[i]), true);
            // Without this the archive of the previous round could pass for the result of this
            // one.
            fs::remove(archive);
            ASSERT_TRUE(finish_zip_feed(feed, files, wide(archive), error, bytes_in, bytes_out))
                << error;
            EXPECT_EQ(bytes_in, listed_in);
            EXPECT_EQ(bytes_out, listed.size());
            EXPECT_TRUE(read_bytes(archive) == listed) << "differs from the archive of the list";
            // Nothing of the bytes stays behind in the pool's list.
            std::size_t kept = 0;
            // Capacity is compared instead of size, because a string that was merely cleared still
            // holds its buffer. Contents short enough for the string's inline storage do not show
            // up here.
            for (const ZipInput& input : feed.pool.inputs)
                kept += input.content.capacity() > std::string().capacity();
            EXPECT_EQ(kept, 0u);
        }
    }
}

// A file handed over as not readable fails the archive under its final
// name, also when that name was still open; the earlier archive stays.
TEST(ZipFeed, AnUnreadableFileFailsTheArchiveUnderItsFinalName) {
    for (const std::size_t workers : {std::size_t{1}, std::size_t{8}}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        TempFolder tmp;
        const fs::path archive = tmp.path / "out.zip";
        write_bytes(archive, "earlier archive");
        // Only the entry names are filled in. The contents come through the feed, so the source
        // paths stay empty.
        std::vector<SubmitFile> files(3);
        files[0].archive_name = "a.txt";
        files[1].archive_name = "b~2.kicad_pro";
        files[2].archive_name = "c.txt";
        ZipFeed feed(ZipCompression::deflate_when_available, workers);
        feed_zip_file(feed, "a.txt", "1234", true);
        // Neither name nor bytes are known at this point, and false marks the file as unreadable.
        // The message must therefore take b~2.kicad_pro from the list passed at the end.
        feed_zip_file(feed, "", "", false);
        feed_zip_file(feed, "c.txt", text_of_some_kilobytes(), true);
        std::string error;
        std::uint64_t bytes_in = 0, bytes_out = 42;
        EXPECT_FALSE(finish_zip_feed(feed, files, wide(archive), error, bytes_in, bytes_out));
        EXPECT_EQ(error, "could not read b~2.kicad_pro");
        // Just a.txt counts, as it stands before the failing file; c.txt was handed over in full
        // but comes after it.
        EXPECT_EQ(bytes_in, 4u);
        EXPECT_EQ(bytes_out, 42u);
        EXPECT_EQ(read_bytes(archive), "earlier archive");
    }
}

}  // namespace
