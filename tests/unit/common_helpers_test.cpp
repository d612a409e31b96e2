// The shared helpers: path pieces and rules, text conversion and splitting,
// environment, files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <vector>

#include "common/env.hpp"
#include "common/files.hpp"
#include "common/kicad_libraries.hpp"
#include "common/paths.hpp"
#include "common/reparse_points.hpp"
#include "common/run_log.hpp"
#include "common/text.hpp"
#include "common/wide_text.hpp"
#include "support.hpp"

using namespace test_support;

namespace {

// One path and the three pieces expected of it. The parent ends before the last separator of
// either kind, the name follows it, and the stem is the name up to its last dot.
// "C:/mixed\dir/x.tar.gz" thus splits before "x.tar.gz" and has the stem "x.tar", while ".hidden",
// whose last dot comes first, has an empty stem.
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
    // The same rules hold for UTF-16 paths. A bare name has an empty parent, not ".".
    EXPECT_EQ(file_name_of(std::u16string(u"C:\\t\\brivanel\\amp.zip")), u"amp.zip");
    EXPECT_EQ(parent_folder(std::u16string(u"amp.zip")), u"");
}

// Long paths get the form the Windows file functions take past their limit;
// `deep` is a folder name that brings a path over it on its own.
TEST(ExtendedLengthPath, LongAbsolutePathsGetThePrefix) {
    const std::u16string deep(long_path_units, u'd');
    const std::u16string short_one = u"C:\\users\\\u0141ukasz \u7528\u6237\\lumo.json";
    struct Case {
        std::u16string path, expected;
    };
    // "C:\" takes three units, so a folder of limit - 4 makes a path one unit below the limit,
    // which stays as it is, and one of limit - 3 reaches the limit and is prefixed. Windows does
    // not normalise a path behind "\\?\", so slashes, doubled separators, "." and ".." have to be
    // resolved first. The length that counts is that of the input: the path shortened to "C:\a\b"
    // still gets its prefix.
    const Case cases[] = {
        {short_one, short_one},  // short: unchanged, even with non-ASCII
        {u"C:\\" + deep.substr(0, long_path_units - 4),
         u"C:\\" + deep.substr(0, long_path_units - 4)},
        {u"C:\\" + deep.substr(0, long_path_units - 3),
         u"\\\\?\\C:\\" + deep.substr(0, long_path_units - 3)},  // exactly the limit
        {u"c:/" + deep + u"/amp/./x//amp.kicad_sch",
         u"\\\\?\\c:\\" + deep + u"\\amp\\x\\amp.kicad_sch"},
        {u"C:\\a\\" + deep + u"\\..\\b\\", u"\\\\?\\C:\\a\\b"},
        {u"C:\\..\\..\\" + deep, u"\\\\?\\C:\\" + deep},  // ".." stops at the drive
        {u"\\\\srv\\share\\" + deep + u"\\f.zip", u"\\\\?\\UNC\\srv\\share\\" + deep + u"\\f.zip"},
        {u"//srv/share/../../" + deep,
         u"\\\\?\\UNC\\srv\\share\\" + deep},                // never above the share
        {u"\\\\?\\C:\\" + deep, u"\\\\?\\C:\\" + deep},      // already prefixed
        {u"\\\\.\\pipe\\" + deep, u"\\\\.\\pipe\\" + deep},  // a device path
        {u"work\\" + deep, u"work\\" + deep},                // relative
        {u"C:" + deep, u"C:" + deep},                        // relative to a drive
        {u"\\" + deep, u"\\" + deep},                        // rooted, no drive
        {u"/home/" + deep, u"/home/" + deep},                // a Linux path
    };
    for (const Case& c : cases) {
        EXPECT_EQ(extended_length_path(c.path), c.expected) << wide_to_utf8(c.path);
    }
}

// Each rule with both styles: only Windows takes '\\' for a separator and
// folds A-Z; the neighbours of the letter ranges are no drive letters.
TEST(PathStyleRules, SeparatorsCaseAndDrives) {
    EXPECT_EQ(separator_of(PathStyle::windows), '\\');
    EXPECT_EQ(separator_of(PathStyle::posix), '/');
    EXPECT_TRUE(folds_ascii_case(PathStyle::windows));
    EXPECT_FALSE(folds_ascii_case(PathStyle::posix));

    // The character is a whole code point, so that one outside ASCII can be asked about as well.
    struct SeparatorCase {
        char32_t c;
        bool windows, posix;
    };
    const SeparatorCase separators[] = {
        {U'/', true, true},   {U'\\', true, false},      {U':', false, false},
        {U'a', false, false}, {U'\u00C4', false, false},
    };
    for (const SeparatorCase& c : separators) {
        EXPECT_EQ(is_path_separator(c.c, PathStyle::windows), c.windows) << unsigned(c.c);
        EXPECT_EQ(is_path_separator(c.c, PathStyle::posix), c.posix) << unsigned(c.c);
    }
    // A byte of a UTF-8 sequence is no separator either.
    EXPECT_FALSE(is_path_separator('\xAF', PathStyle::windows));

    struct DriveCase {
        std::string path;
        bool drive;
    };
    // The first two characters decide: "c:x" counts although it is relative to the drive, while
    // "CC:" has its colon one place too late and "\\?\C:" begins with a separator.
    const DriveCase drives[] = {
        {"C:", true},         {"c:x", true},        {"C:\\x", true}, {"Z:/", true}, {"a:", true},
        {"z:", true},         {"@:", false},        {"[:", false},   {"`:", false}, {"{:", false},
        {"1:", false},        {":", false},         {"C", false},    {"", false},   {"CC:", false},
        {"\xC3\x84:", false}, {"\\\\?\\C:", false},
    };
    for (const DriveCase& c : drives) {
        EXPECT_EQ(starts_with_drive(c.path), c.drive) << c.path;
        // The UTF-16 run is more than a repeat. In UTF-8 the letter of "\xC3\x84:" takes two bytes
        // and the colon is third, but in UTF-16 it is one unit with the colon right behind it, so
        // only the A-Z check can turn it down.
        EXPECT_EQ(starts_with_drive(utf8_to_wide(c.path)), c.drive) << c.path;
    }
}

TEST(SplitPath, PartsBetweenTheSeparatorsOfEachStyle) {
    using Parts = std::vector<std::string>;
    // The parts expected of the same text under each style. They differ where a backslash occurs,
    // which is an ordinary character of a name under posix.
    struct Case {
        std::string path;
        Parts windows, posix;
    };
    // A path with n separators gives n + 1 parts, and none is dropped. "/home//ann/" has four and
    // gives five parts, the empty ones standing for the root, the doubled slash and the end. A
    // share begins with two empty parts under windows, and even an empty path gives one part.
    const Case cases[] = {
        {"a/b\\c", {"a", "b", "c"}, {"a", "b\\c"}},
        {"C:\\work\\amp", {"C:", "work", "amp"}, {"C:\\work\\amp"}},
        {"\\\\server\\share", {"", "", "server", "share"}, {"\\\\server\\share"}},
        {"/home//ann/", {"", "home", "", "ann", ""}, {"", "home", "", "ann", ""}},
        {"/", {"", ""}, {"", ""}},
        {"", {""}, {""}},
        {"caf\xC3\xA9", {"caf\xC3\xA9"}, {"caf\xC3\xA9"}},
    };
    // Converts the expected parts, so that one table serves both the UTF-8 and the UTF-16 form of
    // split_path.
    auto wide_parts = [](const Parts& parts) {
        std::vector<std::u16string> wide;
        for (const std::string& part : parts)
            wide.push_back(utf8_to_wide(part));
        return wide;
    };
    for (const Case& c : cases) {
        EXPECT_EQ(split_path(c.path, PathStyle::windows), c.windows) << c.path;
        EXPECT_EQ(split_path(c.path, PathStyle::posix), c.posix) << c.path;
        EXPECT_EQ(split_path(utf8_to_wide(c.path), PathStyle::windows), wide_parts(c.windows))
            << c.path;
        EXPECT_EQ(split_path(utf8_to_wide(c.path), PathStyle::posix), wide_parts(c.posix))
            << c.path;
    }
}

TEST(Split, EveryPieceBetweenSeparatorsEmptyOnesToo) {
    using Pieces = std::vector<std::string>;
    struct Case {
        std::string text;
        char separator;
        Pieces pieces;
    };
    // As with paths, n separators give n + 1 pieces: "a::b:" has three and gives four. Splitting
    // at '\n' leaves the '\r' of a Windows line end on its piece, for the caller to deal with. The
    // text with a zero byte states its length, since a plain literal would end at that byte.
    const Case cases[] = {
        {"/usr/bin:/bin", ':', {"/usr/bin", "/bin"}},
        {"a::b:", ':', {"a", "", "b", ""}},  // an empty PATH entry is the current folder
        {":", ':', {"", ""}},
        {"", ':', {""}},
        {"no separator", ':', {"no separator"}},
        {"k=v\r\n; note\n\nlast", '\n', {"k=v\r", "; note", "", "last"}},
        {std::string("a\0b", 3), '\0', {"a", "b"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(split(c.text, c.separator), c.pieces) << c.text;
    }
    // UTF-16 text is split only as a path.
    EXPECT_EQ(split_path(std::u16string(u"\u00C4/b//"), PathStyle::posix),
              (std::vector<std::u16string>{u"\u00C4", u"b", u"", u""}));
}

// Only a KiCad program that starts plugins lends its folder to the library
// search; the name alone decides, A-Z folded, wherever it is installed.
TEST(KicadLibraries, OnlyKicadProgramsAreTrusted) {
    // The drive, the folders and the version in the path make no difference, and a bare name
    // without a folder will do.
    for (const char* trusted :
         {"C:\\Program Files\\KiCad\\9.0\\bin\\kicad.exe",
          "D:\\Tools\\KiCad\\10.0\\bin\\EESCHEMA.EXE", "C:\\k\\kicad-cli.exe", "kicad.exe"}) {
        EXPECT_TRUE(is_kicad_program(trusted)) << trusted;
    }
    // The last part of the path has to match as a whole. "kicad.exe" as a folder name, as the
    // start of "kicad.exe.bak" or as the end of "mykicad.exe" does not count, and neither does
    // pcbnew.exe, though it lies in the same folder as kicad.exe.
    for (const char* other :
         {"C:\\Program Files\\KiCad\\9.0\\bin\\pcbnew.exe", "C:\\Windows\\explorer.exe",
          "C:\\kicad.exe\\cmd.exe", "C:\\x\\kicad.exe.bak", "C:\\x\\mykicad.exe", ""}) {
        EXPECT_FALSE(is_kicad_program(other)) << other;
    }
}

TEST(RunLog, OnlyAFileWithOneNameInItsOwnPlaceIsWritten) {
    // What is known of an opened log file: its number of names, the path it was really found at,
    // the path it should have, and whether it may then be written.
    struct Case {
        const char* name;
        std::uint64_t links;
        std::u16string final_path, own_path;
        PathStyle style;
        bool written;
    };
    const std::u16string own = u"C:\\proj\\lumo_log.txt";
    // Two conditions have to hold. The link count is exactly 1, so both 0 and 2 refuse the file
    // even when the paths agree. The two paths are equal in full under the rule of the style,
    // which for windows folds A-Z alone. An empty path means unknown and skips the second
    // condition but not the first: with both paths empty, one link is still required.
    const Case cases[] = {
        {"its own file", 1, own, own, PathStyle::windows, true},
        {"a hard link", 2, own, own, PathStyle::windows, false},
        {"no name left (deleted while open)", 0, own, own, PathStyle::windows, false},
        {"led elsewhere", 1, u"C:\\users\\ann\\.ssh\\authorized_keys", own, PathStyle::windows,
         false},
        {"a longer name that begins the same", 1, own + u"x", own, PathStyle::windows, false},
        {"letter case as Windows compares", 1, u"c:\\PROJ\\LUMO_LOG.TXT", own, PathStyle::windows,
         true},
        {"letter case as Linux compares", 1, u"/p/LUMO_LOG.TXT", u"/p/lumo_log.txt",
         PathStyle::posix, false},
        {"only a letter outside A-Z differs", 1, u"/\u00c4/lumo_log.txt", u"/\u00e4/lumo_log.txt",
         PathStyle::windows, false},
        {"unknown final path: one name decides", 1, u"", own, PathStyle::windows, true},
        {"unknown own path: one name decides", 1, own, u"", PathStyle::posix, true},
        {"unknown paths do not excuse a second name", 2, u"", u"", PathStyle::posix, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_own_log_file(c.links, c.final_path, c.own_path, c.style), c.written) << c.name;
}

TEST(KicadLibraries, PathIsWalkedOnlyThroughAbsoluteFolders) {
    // A PATH value in the Windows form and the library paths to try for it, in the order of its
    // elements.
    struct Case {
        const char* path;
        std::vector<std::string> candidates;
    };
    // Elements are separated by ';' and lose their quotes. The library name is joined with a
    // backslash that takes the place of a trailing separator, so "D:/tools/" gives
    // "D:/tools\nng.dll" and "C:\" gives "C:\nng.dll" without a doubled one. A share counts as
    // absolute, but "\\" with no host behind it gives no candidate. If nothing absolute is left,
    // the list is empty.
    const Case cases[] = {
        {"C:\\KiCad\\bin;D:/tools/", {"C:\\KiCad\\bin\\nng.dll", "D:/tools\\nng.dll"}},
        // Empty elements, wherever they stand, are the current folder.
        {";C:\\a;;C:\\b;", {"C:\\a\\nng.dll", "C:\\b\\nng.dll"}},
        // So are relative ones: below it, on the current drive, or drive-relative.
        {".;bin;..\\x;\\rooted;C:relative;C:", {}},
        {"\"C:\\Program Files\\KiCad\\9.0\\bin\";C:\\",
         {"C:\\Program Files\\KiCad\\9.0\\bin\\nng.dll", "C:\\nng.dll"}},
        {"\\\\host\\share\\bin;\\\\", {"\\\\host\\share\\bin\\nng.dll"}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(path_library_candidates(c.path, "nng.dll"), c.candidates) << c.path;
}

TEST(ReparsePoints, OnlyNameSurrogatesLeadElsewhere) {
    struct Case {
        const char* name;
        std::uint32_t attributes, tag;
        ReparseKind kind;
    };
    // Windows file attribute bits. The first one says that the file has a reparse tag at all;
    // without it the tag is ignored, whatever it holds.
    const std::uint32_t reparse = 0x400, archive = 0x20, offline = 0x1000, recall = 0x400000;
    // Once the attribute is set, one bit of the tag, 0x20000000, separates link from filtered.
    // 0xA000000C and 0x2FFF0000 have it and lead to another name; 0x9000001A, 0x80000013 and
    // 0xC0000004 lack it and are still the file itself. Testing the bit rather than a list of tags
    // also covers tags not yet known. The other attributes, such as those of an offline file, do
    // not change the result.
    const Case cases[] = {
        {"a plain file", archive, 0, ReparseKind::none},
        {"a tag without the attribute is not read", archive, 0xA000000C, ReparseKind::none},
        {"symbolic link", reparse, 0xA000000C, ReparseKind::link},
        {"junction or mount point", reparse | 0x10, 0xA0000003, ReparseKind::link},
        {"WSL symbolic link", reparse, 0xA000001D, ReparseKind::link},
        {"WCI link", reparse, 0xA0000027, ReparseKind::link},
        {"a name surrogate of a tag not yet known", reparse, 0x2FFF0000, ReparseKind::link},
        {"OneDrive placeholder, hydrated", reparse | archive, 0x9000001A, ReparseKind::filtered},
        {"OneDrive placeholder, online only", reparse | offline | recall, 0x9000601A,
         ReparseKind::filtered},
        {"cloud file, last of the sixteen", reparse, 0x9000F01A, ReparseKind::filtered},
        {"deduplicated (Windows Server)", reparse, 0x80000013, ReparseKind::filtered},
        {"Windows Container Isolation", reparse, 0x80000018, ReparseKind::filtered},
        {"hierarchical storage", reparse, 0xC0000004, ReparseKind::filtered},
        {"app execution alias", reparse, 0x8000001B, ReparseKind::filtered},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reparse_kind(c.attributes, c.tag), c.kind) << c.name;
}

TEST(ReparsePoints, TheFoldersAReferenceEntersFromItsSheet) {
    // The folder of a sheet, the full path of a file it refers to, and the folders that have to be
    // entered on the way from one to the other.
    struct Case {
        const char* name;
        std::u16string from, path;
        PathStyle style;
        std::vector<std::u16string> folders;
    };
    // The part both paths share is skipped and the file name is left out; each folder in between
    // is listed with its full path, the outermost first. From "C:\p\sub" to
    // "C:\p\common\psu.kicad_sch" the shared part is "C:\p", so only "C:\p\common" is entered, and
    // going up adds nothing. A trailing separator on the start makes no difference. The folders
    // keep the spelling of the reference, even where its letter case differs from that of the
    // start.
    const Case cases[] = {
        {"beside the sheet", u"C:\\p", u"C:\\p\\a.kicad_sch", PathStyle::windows, {}},
        {"two folders down",
         u"C:\\p",
         u"C:\\p\\share\\deep\\x.kicad_sch",
         PathStyle::windows,
         {u"C:\\p\\share", u"C:\\p\\share\\deep"}},
        {"up and into a folder beside",
         u"C:\\p\\sub",
         u"C:\\p\\common\\psu.kicad_sch",
         PathStyle::windows,
         {u"C:\\p\\common"}},
        {"up only", u"C:\\p\\sub", u"C:\\p\\psu.kicad_sch", PathStyle::windows, {}},
        {"letter case as Windows compares",
         u"c:\\P\\",
         u"C:\\p\\Share\\x.kicad_sch",
         PathStyle::windows,
         {u"C:\\p\\Share"}},
        {"on a share",
         u"\\\\host\\s\\p",
         u"\\\\host\\s\\p\\sub\\x.kicad_sch",
         PathStyle::windows,
         {u"\\\\host\\s\\p\\sub"}},
        {"letter case as Linux compares", u"/p", u"/P/x.kicad_sch", PathStyle::posix, {u"/P"}},
        {"Linux, one down",
         u"/home/a/p",
         u"/home/a/p/s/x.kicad_sch",
         PathStyle::posix,
         {u"/home/a/p/s"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(folders_entered(c.from, c.path, c.style), c.folders) << c.name;
}

TEST(TextConversion, RoundTripsAndKeepsEmbeddedZeros) {
    // Characters of one, two, three and four bytes, with a zero among them: 3 + 2 + 3 + 4 = 12
    // bytes. The length is passed because the text would otherwise end at the zero. In UTF-16 this
    // makes seven units, as the last character needs a surrogate pair.
    std::string text("a\0b\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 12);
    std::u16string wide = utf8_to_wide(text);
    EXPECT_EQ(wide, (std::u16string{u'a', u'\0', u'b', 0xE9, 0x20AC, 0xD83D, 0xDE00}));
    EXPECT_EQ(wide_to_utf8(wide), text);
    EXPECT_EQ(utf8_to_wide(""), u"");
    EXPECT_EQ(wide_to_utf8(u""), "");
}

TEST(TextConversion, IllFormedInputBecomesReplacementCharacters) {
    // The literal is in two pieces because a hex escape takes in every hex digit that follows, and
    // 'b' is one.
    EXPECT_EQ(utf8_to_wide("a\xFF"
                           "b"),
              (std::u16string{u'a', 0xFFFD, u'b'}));
    EXPECT_EQ(utf8_to_wide("\xC3"), (std::u16string{0xFFFD}));               // cut short
    // Neither byte can be part of a well-formed sequence, so each gets a replacement character of
    // its own, unlike the sequence above that was only cut short.
    EXPECT_EQ(utf8_to_wide("\xC0\xAF"), (std::u16string{0xFFFD, 0xFFFD}));   // overlong
    EXPECT_EQ(wide_to_utf8(std::u16string{0xD800, u'x'}), "\xEF\xBF\xBDx");  // lone surrogate
}

// The UTF-8 helpers that stand in for a trip through UTF-16 give what that
// trip gives: the same text, the same number of units, the same cut.
TEST(TextConversion, Utf8HelpersAgreeWithTheUtf16Form) {
    // Well-formed text of each sequence length, then the ways to be ill-formed. The last text
    // begins with two surrogate pairs in a row, which gives the cuts below a pair to fall into.
    const std::string cases[] = {
        "",
        "plain@example.org",
        "j\xC3\xBCrgen \xE2\x82\xAC \xF0\x9F\x98\x80!",
        "a\xFF"
        "b\xC3",                                             // stray and cut-off bytes
        "\xC0\xAF\xED\xA0\x80z",                             // overlong form, encoded surrogate
        "\xF0\x9F\x98\x80\xF0\x9F\x8C\x80\xF4\x90\x80\x80",  // two above U+FFFF, one past U+10FFFF
    };
    for (const std::string& text : cases) {
        const std::u16string units = utf8_to_wide(text);
        EXPECT_EQ(well_formed_utf8(text), wide_to_utf8(units)) << text;
        EXPECT_EQ(utf16_length(text), units.size()) << text;
        // Each possible cut is tried, also 0 and one past the end, where substr simply keeps the
        // whole text.
        for (std::size_t cut = 0; cut <= units.size() + 1; ++cut) {
            const std::u16string kept = units.substr(0, cut);
            char16_t split = 0;
            EXPECT_EQ(utf16_prefix(text, cut, split), wide_to_utf8(kept)) << text << " cut " << cut;
            // A kept part that ends in a high surrogate was cut through a pair. The half left over
            // cannot be written as UTF-8, so the prefix ends in U+FFFD and the half itself is
            // handed out through the last argument. For the last text, cut 1 gives "\xEF\xBF\xBD"
            // and 0xD83D; a cut between characters leaves 0.
            const bool splits = !kept.empty() && kept.back() >= 0xD800 && kept.back() <= 0xDBFF;
            EXPECT_EQ(split, splits ? kept.back() : 0) << text << " cut " << cut;
        }
    }
}

TEST(AsciiLower, OnlyAsciiLettersChange) {
    // '@', '[' and '`' are neighbours of the letter ranges and stay. So do the two bytes of a
    // capital letter outside ASCII, since changing a single byte could break the sequence.
    EXPECT_EQ(ascii_lower("AmP-Z\xC3\x89@[`"), "amp-z\xC3\x89@[`");
}

TEST(ShortenInMiddle, KeepsStartAndEndAroundOneEllipsis) {
    const std::string dots = "\xE2\x80\xA6";
    struct Case {
        std::string text;
        std::size_t most;
        std::string expected;
    };
    // The limit counts code points and includes the ellipsis; what remains is shared out, with the
    // odd one going to the end so that more of the extension survives. "final.zip" at 8 has 7
    // left, 3 for the start and 4 for the end. The five Cyrillic letters at 4 have 3 left, 1 and
    // 2. A text that fits comes back unchanged.
    const Case cases[] = {
        {"final.zip", 9, "final.zip"},
        {"final.zip", 8, "fin" + dots + ".zip"},
        {"abcdefghij", 5, "ab" + dots + "ij"},
        // Code points, not bytes: a Cyrillic name is cut between letters.
        {"\xD1\x81\xD1\x85\xD0\xB5\xD0\xBC\xD0\xB0", 4, "\xD1\x81" + dots + "\xD0\xBC\xD0\xB0"},
        {"", 3, ""},
        // Too small for an ellipsis with text around it: the start alone.
        {"abcdef", 2, "ab"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shorten_in_middle(c.text, c.most), c.expected) << c.text << " " << c.most;
}

TEST(NumberFormatting, DecimalWithoutPadding) {
    EXPECT_EQ(format_unsigned(0), "0");
    EXPECT_EQ(format_unsigned(4294967295u), "4294967295");
    EXPECT_EQ(format_signed(-1), "-1");
    // The lowest 64-bit value is written as a difference because 9223372036854775808 does not fit
    // a long long. For the same reason it cannot be formatted by negating it first.
    EXPECT_EQ(format_signed(-9223372036854775807LL - 1), "-9223372036854775808");
}

TEST(Environment, LongValuesCountAsUnset) {
    EnvOverride env;
    // 8191 bytes is the longest value get_env returns. One more and the result is empty, not a
    // shortened value.
    env.set("LUMO_TEST_VALUE", std::string(8191, 'x').c_str());
    EXPECT_EQ(get_env("LUMO_TEST_VALUE").size(), 8191u);
    env.set("LUMO_TEST_VALUE", std::string(8192, 'x').c_str());
    EXPECT_EQ(get_env("LUMO_TEST_VALUE"), "");
    env.set("LUMO_TEST_VALUE", "");
    EXPECT_EQ(get_env("LUMO_TEST_VALUE"), "");
    env.set("LUMO_TEST_VALUE", "C:\\Us\xC3\xA9r");
    EXPECT_EQ(get_env_path("LUMO_TEST_VALUE"), "C:\\Us\xC3\xA9r");
    // An unset variable and an empty one both read as "", so a caller of these functions cannot
    // tell them apart.
    env.set("LUMO_TEST_VALUE", nullptr);
    EXPECT_EQ(get_env("LUMO_TEST_VALUE"), "");
    EXPECT_EQ(get_env_path("LUMO_TEST_VALUE"), "");
}

// A path from the environment is read as the file helpers will take it:
// whatever its length, an ill-formed byte as U+FFFD.
TEST(Environment, PathValuesAreWholeAndWellFormed) {
    EnvOverride env;
    // 9001 bytes with the slash, past the length at which get_env gives up: the limit does not
    // hold for get_env_path.
    env.set("LUMO_TEST_VALUE", ("/" + std::string(9000, 'x')).c_str());
    EXPECT_EQ(get_env_path("LUMO_TEST_VALUE").size(), 9001u);
    env.set("LUMO_TEST_VALUE", "/t\xFFmp");
    EXPECT_EQ(get_env_path("LUMO_TEST_VALUE"), "/t\xEF\xBF\xBDmp");
}

// Googletest builds a new fixture for each test, so each starts with a temporary folder of its own
// and may count on finding only what it wrote there.
class Files : public ::testing::Test {
  protected:
    TempFolder tmp;
    // Has to stay below tmp: members are initialised in the order of their declaration, and this
    // one reads tmp.path.
    const fs::path dir = tmp.path;
};

TEST_F(Files, ReadWholeFileReadsEveryByteAndRefusesWhatCannotBeOpened) {
    std::string content(200000, '\0');
    // Since 7 is odd, any 256 bytes in a row hold each value once, zero and both line-end
    // characters among them. A read that stops at a zero or converts line ends would show up.
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7);
    write_bytes(dir / "f.bin", content);
    // The old content has to be gone after a successful read, which replaces where
    // append_whole_file adds.
    std::string out = "stale";
    ASSERT_TRUE(read_whole_file(wide(dir / "f.bin"), out));
    EXPECT_EQ(out, content);
    EXPECT_FALSE(read_whole_file(wide(dir / "missing"), out));
    EXPECT_FALSE(read_whole_file(wide(dir), out));  // a folder is not a file
}

// The bytes are read straight into the string, sized from the file: sizes at
// and around the read step, an empty file, a pipe whose size is unknown, and
// appending behind what a string already holds.
TEST_F(Files, ReadingSizesItselfToTheBytesThatCome) {
    // Nothing, a single byte, a small file, one byte to either side of 65536, and a whole multiple
    // of it. A loop that mistakes a full last step for more to come, or for the end, fails at one
    // of these.
    for (size_t size : {size_t{0}, size_t{1}, size_t{8192}, size_t{65535}, size_t{65536},
                        size_t{65537}, size_t{3 * 65536}}) {
        std::string content(size, '\0');
        for (size_t i = 0; i < size; ++i)
            content[i] = static_cast<char>(i * 13 + 5);
        write_bytes(dir / "f.bin", content);
        std::string out = "stale";
        ASSERT_TRUE(read_whole_file(wide(dir / "f.bin"), out)) << size;
        EXPECT_EQ(out, content) << size;
        out = "head";
        // The last argument asks for spare room: after the append the string can take another 100
        // bytes without moving its contents, as the capacity check below confirms.
        ASSERT_TRUE(append_whole_file(wide(dir / "f.bin"), out, 100)) << size;
        EXPECT_EQ(out, "head" + content) << size;
        EXPECT_GE(out.capacity(), out.size() + 100) << size;
        std::uint64_t known = 0;
        EXPECT_TRUE(file_size(wide(dir / "f.bin"), known)) << size;
        EXPECT_EQ(known, size);
    }
    std::uint64_t unknown = 0;
    EXPECT_FALSE(file_size(wide(dir / "missing"), unknown));
    EXPECT_FALSE(file_size(wide(dir), unknown));
    // A failed append leaves the string as it was, so what the caller had gathered before is not
    // lost.
    std::string out = "kept";
    EXPECT_FALSE(append_whole_file(wide(dir / "missing"), out, 0));
    EXPECT_FALSE(append_whole_file(wide(dir), out, 0));
    EXPECT_EQ(out, "kept");
}

TEST_F(Files, OnlyRegularFilesAreRead) {
    // A device never ends and a pipe without a writer would wait for ever:
    // both count as files that cannot be opened, at once.
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    // The same string goes through all three calls, which shows that read_whole_file too leaves it
    // alone when the file is refused.
    std::string out = "kept";
    EXPECT_FALSE(read_whole_file(wide(dir / "pipe"), out));
    EXPECT_FALSE(append_whole_file(wide(dir / "pipe"), out, 0));
    EXPECT_FALSE(read_whole_file(std::u16string(u"/dev/zero"), out));
    EXPECT_EQ(out, "kept");
}

TEST_F(Files, ReplacingWriteLeavesOldFileWholeOnFailure) {
    for (const Durability durability : {Durability::flushed, Durability::cached}) {
        // Each durability gets a folder of its own, so that the listing at the end shows what this
        // round left and nothing from the other.
        const fs::path folder = dir / (durability == Durability::flushed ? "flushed" : "cached");
        fs::create_directories(folder);
        std::u16string target = wide(folder / "out.zip");
        ASSERT_EQ(write_file_replacing(target, "first", durability), WriteOutcome::ok);
        // The target exists by now, so this write has to replace it where the first one created
        // it.
        ASSERT_EQ(write_file_replacing(target, "second", durability), WriteOutcome::ok);
        std::string out;
        ASSERT_TRUE(read_whole_file(target, out));
        EXPECT_EQ(out, "second");

        // A folder in the way of the target: the move fails, the folder
        // stays where it was and nothing else is left.
        fs::create_directories(folder / "blocked.zip" / "inside");
        EXPECT_EQ(write_file_replacing(wide(folder / "blocked.zip"), "x", durability),
                  WriteOutcome::create_failed);
        // Missing folders are not created for the caller. The listing below would show "no" if
        // they were.
        EXPECT_EQ(
            write_file_replacing(wide(folder / "no" / "such" / "folder.zip"), "x", durability),
            WriteOutcome::create_failed);
        // Only what was put there on purpose may remain. A temporary file left behind by one of
        // the failed writes would be a fourth entry.
        std::vector<std::string> left;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            left.push_back(fs::relative(entry.path(), folder).string());
        // A directory iterator gives its entries in no particular order.
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"blocked.zip", "blocked.zip/inside", "out.zip"}));
    }
}

TEST_F(Files, ReplacingWriteFollowsNoLinkAndKeepsTheFilePrivate) {
    // Links planted under the temporary name and under the target itself:
    // both are replaced, never written through.
    write_bytes(dir / "victim", "precious");
    auto content = [this](const fs::path& path) {
        std::string out;
        EXPECT_TRUE(read_whole_file(wide(path), out)) << path;
        return out;
    };
    for (const Durability durability : {Durability::flushed, Durability::cached}) {
        const fs::path target = dir / "top.zip";
        // Has to be the very name write_file_replacing picks for its temporary file, the target
        // with the process id and ".tmp" behind it. If that scheme changes, this has to follow, or
        // the planted link lies unused and the checks for leftovers fail.
        fs::path temporary = target;
        temporary += "." + std::to_string(getpid()) + ".tmp";
        // The second round finds the file the first one wrote, and create_symlink throws if its
        // name is taken. In the first round there is nothing to remove, which is no error.
        fs::remove(target);
        fs::create_symlink(dir / "victim", temporary);
        fs::create_symlink(dir / "victim", target);
        ASSERT_EQ(write_file_replacing(wide(target), "archive", durability), WriteOutcome::ok);
        EXPECT_EQ(content(dir / "victim"), "precious");
        EXPECT_FALSE(fs::is_symlink(target));
        EXPECT_EQ(content(target), "archive");
        // Read and write for the owner, nothing for group and others.
        EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
        // symlink_status looks at the name itself. Plain exists would follow a link and report on
        // the file behind it.
        EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
        // The victim and the new target, with nothing else beside them.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
    }
}

TEST_F(Files, AbsolutePathResolvesDotSegmentsByText) {
    const auto absolute = [](const std::u16string& path) {
        std::u16string out;
        EXPECT_TRUE(absolute_path(path, out)) << wide_to_utf8(path);
        return out;
    };
    // None of these folders exists: ".." takes away the name before it without asking the file
    // system.
    EXPECT_EQ(absolute(u"/a/b/../c/./d.kicad_sch"), u"/a/c/d.kicad_sch");
    EXPECT_EQ(absolute(u"/a//b/"), u"/a/b");
    // There is nothing above the root, so ".." stays there.
    EXPECT_EQ(absolute(u"/.."), u"/");
    std::string cwd = fs::current_path().string();
    // A relative path is put behind the current folder before its segments are resolved.
    EXPECT_EQ(absolute(u"x/../y"), wide_path(cwd + "/y"));
    // 1101 units are refused with false, not cut to a shorter path that would name something else.
    std::u16string too_long = u"/" + std::u16string(1100, u'a');
    std::u16string out;
    EXPECT_FALSE(absolute_path(too_long, out));
}

TEST_F(Files, ListFolderTellsFoldersFromFiles) {
    fs::create_directories(dir / "sub");
    write_bytes(dir / "amp.kicad_pro", "{}");
    std::vector<FolderEntry> entries;
    ASSERT_TRUE(list_folder(wide(dir), entries));
    // Two entries also means that "." and ".." are not listed.
    ASSERT_EQ(entries.size(), 2u);
    // Comparing the two conditions checks both directions: the folder is marked as one, and the
    // file is not.
    for (const auto& e : entries)
        EXPECT_EQ(e.is_directory, e.name == u"sub");
    EXPECT_FALSE(list_folder(wide(dir / "missing"), entries));
}

// A Linux name that is not UTF-8 is listed, marked, with U+FFFD for its bad
// byte: no path made of it reaches the file, so the caller must say so.
TEST_F(Files, ListFolderMarksNamesThatAreNotUtf8) {
    write_bytes(dir / "a\xFF.kicad_pro", "{}");
    write_bytes(dir / "b\xC3\xA9.kicad_pro", "{}");
    std::vector<FolderEntry> entries;
    ASSERT_TRUE(list_folder(wide(dir), entries));
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& e : entries) {
        // The expected name holds U+FFFD where the bad byte was, and the mark has to be set for
        // this entry and for no other. The second name is not ASCII either, but it is valid UTF-8
        // and stays unmarked.
        const bool bad = e.name == u"a\uFFFD.kicad_pro";
        EXPECT_TRUE(bad || e.name == u"b\u00E9.kicad_pro") << path_text(e.name);
        EXPECT_EQ(e.name_not_utf8, bad) << path_text(e.name);
    }
    std::string bytes;
    // On its way through UTF-16 the bad byte becomes U+FFFD, which is three other bytes in UTF-8.
    // The path then names a file that is not there.
    EXPECT_FALSE(read_whole_file(wide(dir / "a\xFF.kicad_pro"), bytes));
}

}  // namespace
