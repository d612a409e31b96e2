/*
 * Pins down how message texts are parsed, looked up, filled with arguments and chosen by language.
 * The first tests feed catalogue text to the parser and read it back through the lookup, which
 * returns the key itself when nothing matches. The next ones check placeholder substitution, then
 * the step from a locale name or the environment to a language code. The last test joins these
 * steps with real files, and its order matters because it changes the environment and finally
 * deletes the English file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/files.hpp"
#include "settings/message_catalog.hpp"
#include "settings/system_language.hpp"
#include "support.hpp"

using namespace test_support;

TEST(CatalogFormat, LinesKeysAndTexts) {
    struct Case {
        const char* name;
        std::string content;
        std::string key;
        std::string expected;  // the key itself when no entry has it
        size_t entries;
    };
    // In the mix row, "text  \r \r" loses spaces and CRs from the end until the last "t" is
    // reached. The two byte-order mark rows parse the same content: looking up "title" falls back
    // to the key, because the entry is stored under the mark plus "title".
    const std::vector<Case> cases = {
        {"LF lines, last without a line feed", "title=X\nsend=Y", "send", "Y", 2},
        {"CR LF lines", "title=X\r\nsend=Y\r\n", "title", "X", 2},
        {"CR and spaces at the end in any mix", "msg=text  \r \r\n", "msg", "text", 1},
        {"spaces after '=' dropped", "msg=   text", "msg", "text", 1},
        {"tabs are not trimmed", "msg=\ttext\t\r\n", "msg", "\ttext\t", 1},
        {"spaces around the key and the text", "  key = some text  ", "key", "some text", 1},
        {"later '=' belong to the text", "a=b=c", "a", "b=c", 1},
        {"the \\n escape", "msg=line one\\nline two", "msg", "line one\nline two", 1},
        {"doubled backslash before n", "msg=a\\\\nb", "msg", "a\\\nb", 1},
        {"other backslashes stay", "msg=C:\\temp\\", "msg", "C:\\temp\\", 1},
        {"byte-order mark joins the first key", "\xEF\xBB\xBFtitle=X\n", "title", "title", 1},
        {"byte-order mark key holds the text", "\xEF\xBB\xBFtitle=X\n", "\xEF\xBB\xBFtitle", "X",
         1},
        {"indented comment", "  ; note\nmsg=1", "msg", "1", 1},
        {"tab before ';' is not a comment", "\t; note=x", "\t; note", "x", 1},
        {"'#' is not a comment", "#k=v", "#k", "v", 1},
        {"lines without '=' and blank lines skipped", "just words\n\n   \r\nk=v", "k", "v", 1},
        {"empty key makes an entry", "=v", "", "v", 1},
        {"empty text makes an entry", "k=   \r\n", "k", "", 1},
        {"duplicate keys: the first wins", "send=First\nsend=Second\n", "send", "First", 2},
        {"keys are case-sensitive", "Send=X", "send", "send", 1},
        {"UTF-8 texts unchanged", "t=Z\xC3\xBCrich \xE6\x97\xA5\xE6\x9C\xAC", "t",
         "Z\xC3\xBCrich \xE6\x97\xA5\xE6\x9C\xAC", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageCatalog catalog;
        // The catalogue starts empty, so the result says whether this content gave an entry. The
        // row with duplicate keys counts 2: the parser stores both and the lookup takes the first.
        EXPECT_EQ(parse_catalog(c.content, catalog), c.entries > 0);
        EXPECT_EQ(catalog.entries.size(), c.entries);
        EXPECT_EQ(lookup_text(catalog, c.key), c.expected);
        EXPECT_EQ(catalog.language, "en");
    }
}

TEST(CatalogFormat, CrLfAndLfFilesReadAlike) {
    const std::string lf = "; comment\ntitle=Send {0}\nintro=Two\\nlines  \n\nsend=OK\n";
    std::string crlf;
    for (char c : lf) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    MessageCatalog a, b;
    parse_catalog(lf, a);
    parse_catalog(crlf, b);
    EXPECT_EQ(a.entries, b.entries);
    // Equality alone would also hold for two empty catalogues, so the count is checked too. Of the
    // five lines, the comment and the blank one give no entry.
    ASSERT_EQ(a.entries.size(), 3u);
    EXPECT_EQ(lookup_text(a, "intro"), "Two\nlines");
}

TEST(CatalogFormat, OnlyCommentsGiveNoEntries) {
    MessageCatalog catalog;
    EXPECT_FALSE(parse_catalog("; one\n  ; two\r\n\nno equals here\n", catalog));
    EXPECT_TRUE(catalog.entries.empty());
    // Appending to a catalogue that already holds entries still reports true.
    catalog.entries.emplace_back("k", "v");
    EXPECT_TRUE(parse_catalog("; nothing new", catalog));
}

TEST(Substitution, ArgAndLang) {
    // Only the first {0} is replaced, and the inserted text is not searched again: "{0}" filled
    // with "{0}{0}" stays "{0}{0}".
    EXPECT_EQ(substitute_arg("Send {0} to {0}", "x"), "Send x to {0}");
    EXPECT_EQ(substitute_arg("No placeholder", "x"), "No placeholder");
    EXPECT_EQ(substitute_arg("{0}", "{0}{0}"), "{0}{0}");
    EXPECT_EQ(substitute_arg("Host {0}.", ""), "Host .");

    EXPECT_EQ(substitute_lang("/{lang}/cda?l={lang}", "de"), "/de/cda?l=de");
    EXPECT_EQ(substitute_lang("/learn", "de"), "/learn");
    EXPECT_EQ(substitute_lang("{lang}", ""), "");
    // A code that itself holds the placeholder is inserted once per
    // occurrence and never expanded again.
    EXPECT_EQ(substitute_lang("a{lang}b{lang}", "{lang}"), "a{lang}b{lang}");
    EXPECT_EQ(substitute_lang("/{lang}/", "x{lang}"), "/x{lang}/");
    // The match starts at offset 4 and gives "{lan" + "g}". That spells a new placeholder across
    // the seam, which a search restarted from the beginning would replace again.
    EXPECT_EQ(substitute_lang("{lan{lang}", "g}"), "{lang}");
}

TEST(Substitution, SeveralArgs) {
    struct Case {
        const char* text;
        std::vector<std::string> args;
        const char* expected;
    };
    // The arguments go in during one pass over the text. With "{1}.zip" as argument 0, filling {0}
    // first and {1} afterwards would put the size into the file name.
    const std::vector<Case> cases = {
        {"Sending {0} ({1}) to {2}.",
         {"a.zip", "2.1 MB", "host"},
         "Sending a.zip (2.1 MB) to host."},
        // Translations put the arguments in their own order, some twice.
        {"{2}: {0}, {1}, {0}", {"a", "b", "c"}, "c: a, b, a"},
        // A file name with braces is inserted as it is, never expanded.
        {"{0} ({1})", {"{1}.zip", "5 KB"}, "{1}.zip (5 KB)"},
        {"{0}{1}", {"}", "{"}, "}{"},
        // Without an argument, and what only looks like a placeholder, stay.
        {"{0} {3}", {"x"}, "x {3}"},
        {"{} {x} {10} {0", {"a"}, "{} {x} {10} {0"},
        {"{{0}}", {"a"}, "{a}"},
        {"", {"a"}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(substitute_args(c.text, c.args), c.expected) << c.text;
}

TEST(LocaleMapping, LocaleNamesToLanguageCodes) {
    struct Case {
        std::string locale;
        const char* code;
    };
    // Without a special case the code is the part before the first '-', lower-cased. Chinese
    // depends on the rest: Hant, TW, HK or MO give tw, the other Chinese names here cn. A
    // non-ASCII character turns into '?', so é, two bytes but one UTF-16 unit, gives "d?".
    const std::vector<Case> cases = {
        {"ko-KR", "kr"},
        {"vi-VN", "vn"},
        {"zh-Hant-HK", "tw"},
        {"zh-Hant-TW", "tw"},
        {"zh-TW", "tw"},
        {"zh-HK", "tw"},
        {"zh-MO", "tw"},
        {"zh-SG", "cn"},
        {"zh-CN", "cn"},
        {"zh-Hans-CN", "cn"},
        {"zh", "cn"},
        {"ZH-tw", "tw"},
        {"iw", "he"},
        {"iw-IL", "he"},
        {"he-IL", "he"},
        {"en-US", "en"},
        {"sr-Latn-RS", "sr"},
        {"pt-BR", "pt"},
        {"DE-de", "de"},
        {"de", "de"},
        {"ar-SA", "ar"},
        {"d\xC3\xA9-DE", "d?"},
        {"", "en"},
        // one '?' a UTF-16 unit: two above U+FFFF, one for an ill-formed byte
        {"d\xF0\x9F\x98\x80-DE", "d??"},
        {"d\xFF-DE", "d?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(language_for_locale_name(c.locale), c.code);
    }
}

// The Linux program reads the locale from the environment; unset, empty or
// the C locale is the failed query and gives English.
TEST(LocaleMapping, PosixLocaleVariables) {
    struct Case {
        const char* lc_all;
        const char* lc_messages;
        const char* lang;
        const char* code;
    };
    // LC_ALL comes before LC_MESSAGES, and that before LANG; an unset or empty variable passes the
    // choice on. A C or POSIX value does not: POSIX in LC_ALL gives English although LANG names
    // German. What follows '.' or '@' plays no part in the code.
    const std::vector<Case> cases = {
        {nullptr, nullptr, "de_DE.UTF-8", "de"},
        {nullptr, nullptr, "ko_KR.UTF-8", "kr"},
        {nullptr, nullptr, "vi_VN", "vn"},
        {nullptr, nullptr, "zh_TW.UTF-8", "tw"},
        {nullptr, nullptr, "zh_SG.GB2312", "cn"},
        {nullptr, nullptr, "pt_BR.UTF-8", "pt"},
        {nullptr, nullptr, "sr_RS@latin", "sr"},
        {nullptr, nullptr, "he", "he"},
        {"ko_KR.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8", "kr"},
        {nullptr, "fr_FR.UTF-8", "de_DE.UTF-8", "fr"},
        {"", "", "it_IT.UTF-8", "it"},
        {nullptr, nullptr, "C", "en"},
        {nullptr, nullptr, "C.UTF-8", "en"},
        {"POSIX", nullptr, "de_DE.UTF-8", "en"},
        {nullptr, nullptr, nullptr, "en"},
        {nullptr, nullptr, ".UTF-8", "en"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lang ? c.lang : "(unset)") + " " + (c.lc_all ? c.lc_all : "-"));
        EnvOverride env;
        // All three variables are set or unset in each case, so the locale of the machine running
        // the test cannot decide a result.
        env.set("LC_ALL", c.lc_all);
        env.set("LC_MESSAGES", c.lc_messages);
        env.set("LANG", c.lang);
        EXPECT_EQ(system_language(), c.code);
    }
}

TEST(LanguageChoice, ConfiguredCodeIsLowerCasedNotMapped) {
    EnvOverride env;
    env.set("LC_ALL", nullptr);
    env.set("LC_MESSAGES", nullptr);
    env.set("LANG", "vi_VN.UTF-8");
    EXPECT_EQ(choose_language("DE"), "de");
    // Apart from ASCII letter case a configured code is kept as given: zh-TW does not become tw,
    // and the two bytes of Ä stay while the X after them is lowered.
    EXPECT_EQ(choose_language("zh-TW"), "zh-tw");
    EXPECT_EQ(choose_language("\xC3\x84X"), "\xC3\x84x");
    EXPECT_EQ(choose_language(""), "vn");
}

// Catalogue files beside the test program: each case uses its own language
// code so no file stands for two cases.
TEST(CatalogLoading, ChosenFileElseEnglish) {
    namespace fs = std::filesystem;
    // load_message_catalog is given no folder, so the files must lie where it looks by itself: in
    // i18n beside the program.
    fs::path folder = fs::path(executable_path()).parent_path() / "i18n";
    fs::create_directories(folder);
    write_bytes(folder / "lumo_en.txt", "title=English {0}\nsend=Send\n");
    write_bytes(folder / "lumo_xa.txt", "title=Xa\r\n");
    write_bytes(folder / "lumo_xb.txt", "; only a comment\n\n  ; and another\n");
    write_bytes(folder / "lumo_xc.txt", "");
    write_bytes(folder / "lumo_zh-tw.txt", "title=zh-tw file\n");
    write_bytes(folder / "lumo_tw.txt", "title=tw file\n");

    EnvOverride env;
    env.set("LC_ALL", nullptr);
    env.set("LC_MESSAGES", nullptr);
    env.set("LANG", nullptr);

    struct Case {
        const char* configured;
        const char* language;
        const char* title;
    };
    const std::vector<Case> cases = {
        {"xa", "xa", "Xa"},
        {"XA", "xa", "Xa"},
        {"xb", "en", "English {0}"},  // comments only
        {"xc", "en", "English {0}"},  // empty file
        {"xz", "en", "English {0}"},  // no file
        {"zh-TW", "zh-tw", "zh-tw file"},
        {"", "en", "English {0}"},  // system language, unset here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configured);
        MessageCatalog catalog = load_message_catalog(c.configured);
        // The language tells which file was taken: after a fallback it is en, not the configured
        // code.
        EXPECT_EQ(catalog.language, c.language);
        EXPECT_EQ(lookup_text(catalog, "title"), c.title);
    }
    // A text the chosen file lacks comes from the English file.
    MessageCatalog partial = load_message_catalog("xa");
    EXPECT_EQ(lookup_text(partial, "send"), "Send");
    EXPECT_EQ(lookup_text(partial, "cancel"), "cancel");  // in neither file

    // The site language keeps the chosen code although the texts fell back.
    EXPECT_EQ(choose_language("xb"), "xb");

    // The system language picks the mapped code's file.
    env.set("LANG", "zh_HK.UTF-8");
    // Earlier loads ran with LANG unset, so this also shows that the system language is read anew
    // and not remembered from them.
    EXPECT_EQ(load_message_catalog("").language, "tw");

    // Without English the catalogue is empty and every text shows its key.
    fs::remove(folder / "lumo_en.txt");
    // This has to follow the checks above, which need the English file. The xb file holds only
    // comments, so no text is left from either file.
    MessageCatalog empty = load_message_catalog("xb");
    EXPECT_EQ(empty.language, "en");
    EXPECT_TRUE(empty.entries.empty());
    EXPECT_EQ(lookup_text(empty, "heading"), "heading");
    // A failed EXPECT does not leave the test, so the folder is removed in that case too.
    fs::remove_all(folder);
}
