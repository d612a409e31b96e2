// The box texts of the interactive run, composed from the shipped catalogues.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/box_texts.hpp"
#include "app/question_list.hpp"
#include "common/files.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "settings/message_catalog.hpp"

namespace {

// Composes the texts of the interactive run from the catalogue files in the source tree and
// compares them with what a user should see. shipped() parses one language, the fixtures supply
// lists of sheets, and the question functions turn both into a text and its button labels. The
// English texts are compared word for word, so a change to that wording has to be made here as
// well. The other languages are checked against their own catalogue entries, and several of those
// entries must differ from English. The shortening of paths has a test of its own.
MessageCatalog shipped(const std::string& code) {
    MessageCatalog catalog;
    std::string content;
    // EXPECT and not ASSERT, because the ASSERT macros need a function that returns void. A
    // missing catalogue fails the test here, and the run goes on with empty content.
    EXPECT_TRUE(read_whole_file(
        wide_path(std::string(LUMO_SOURCE_DIR) + "/i18n/lumo_" + code + ".txt"), content));
    parse_catalog(content, catalog);
    // parse_catalog is given only the text, so the language code has to be set by hand.
    catalog.language = code;
    return catalog;
}

// Two more than the four paths a list shows, so one fixture tests both the listing and the "...
// and 2 more" line.
const std::vector<std::string> six = {"/p/a.kicad_sch", "/p/b.kicad_sch", "/p/c.kicad_sch",
                                      "/p/d.kicad_sch", "/p/e.kicad_sch", "/p/f.kicad_sch"};

// The other groups stay empty, so a question made from these notes has a single heading.
WalkNotes unreadable_only(const std::vector<std::string>& sheets) {
    WalkNotes notes;
    notes.unreadable = sheets;
    return notes;
}

// Something in every group the walk leaves out, the outside and unsaved
// lists too (they have questions of their own).
WalkNotes every_group() {
    WalkNotes notes;
    notes.unreadable = {"/p/gone.kicad_sch"};
    notes.skipped = {"notes.txt", "key.pem"};
    notes.not_local = {"//host/share/a.kicad_sch"};
    notes.not_kicad = six;
    // The bytes EF BF BD are U+FFFD, the replacement character, so the name shown is itself valid
    // UTF-8.
    notes.not_utf8 = {"/p/\xEF\xBF\xBD.kicad_pro"};
    notes.kicad5 = {"/p/old.sch"};
    // The outside and unsaved entries must not show up in left_out_question: its expected text
    // below has no line for them.
    notes.outside = {"/q/psu.kicad_sch"};
    notes.unsaved = {"amp.kicad_sch"};
    return notes;
}

}  // namespace

TEST(BoxTexts, EnglishQuestionsListTheSheetsAndCountTheRest) {
    const MessageCatalog english = shipped("en");
    struct Case {
        const char* name;
        Question question;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"two unreadable sheets, all listed",
         left_out_question(english, unreadable_only({"/p/a.kicad_sch", "/p/b.kicad_sch"}), "/q"),
         "2 sheet(s) of this schematic could not be read and are not in the archive:\n"
         "    /p/a.kicad_sch\n    /p/b.kicad_sch\n\nSend the archive without them?"},
        {"every group left out, each under its heading, in one question",
         left_out_question(english, every_group(), "/q"),
         "1 sheet(s) of this schematic could not be read and are not in the archive:\n"
         "    /p/gone.kicad_sch\n"
         "2 sheet reference(s) of this schematic name no schematic and are not followed:\n"
         "    notes.txt\n    key.pem\n"
         "1 sheet reference(s) name a network share or a device and are not followed:\n"
         "    //host/share/a.kicad_sch\n"
         "6 file(s) are not KiCad files and are not in the archive:\n"
         "    /p/a.kicad_sch\n    /p/b.kicad_sch\n    /p/c.kicad_sch\n    /p/d.kicad_sch\n"
         "    ... and 2 more\n"
         "1 file(s) have a name that is not UTF-8 and are not in the archive:\n"
         "    /p/\xEF\xBF\xBD.kicad_pro\n"
         "1 sheet(s) are in the KiCad 5 format and are not in the archive:\n"
         "    /p/old.sch\n\nSend the archive without them?"},
        {"unsaved changes: the sheets, then what is sent and the question",
         unsaved_changes_question(english, {"amp.kicad_sch", "sub/tone.kicad_sch"}, "/q"),
         "2 sheet(s) have changes that are not saved in KiCad:\n"
         "    amp.kicad_sch\n    sub/tone.kicad_sch\n\n"
         "lumo sends the sheets as they were last saved. To send your changes, press Don't send, "
         "save in KiCad (File > Save) and press the button again.\n\n"
         "Send the saved version now?"},
        {"six outside sheets: four listed, two counted",
         outside_sheets_question(english, six, "/q"),
         "6 sheet(s) of this schematic lie outside its project folder:\n"
         "    /p/a.kicad_sch\n    /p/b.kicad_sch\n    /p/c.kicad_sch\n    /p/d.kicad_sch\n"
         "    ... and 2 more\n\nSend them too?"},
        {"paths inside the project folder are relative to it, in the order given",
         left_out_question(english, unreadable_only({"/p/sub/z.kicad_sch", "/p/a.kicad_sch"}),
                           "/p/"),
         "2 sheet(s) of this schematic could not be read and are not in the archive:\n"
         "    sub/z.kicad_sch\n    a.kicad_sch\n\nSend the archive without them?"},
        {"a line break in a path cannot forge a line of the question",
         outside_sheets_question(english, {"/p/x\nSend them too?\n.kicad_sch"}, "/q"),
         "1 sheet(s) of this schematic lie outside its project folder:\n"
         "    /p/x?Send them too??.kicad_sch\n\nSend them too?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.question.text, c.expected);
        EXPECT_FALSE(c.question.right_to_left);
    }
    // The buttons say what they do; where they can only be OK and Cancel,
    // the text says it.
    const Question outside = outside_sheets_question(english, six, "/q");
    EXPECT_EQ(outside.proceed, "Send them too");
    EXPECT_EQ(outside.stop, "Don't send");
    EXPECT_EQ(outside.ok_cancel, "OK: Send them too.\nCancel: Don't send - nothing is sent.");
    EXPECT_EQ(left_out_question(english, unreadable_only(six), "/q").proceed, "Send without them");
    EXPECT_EQ(unsaved_changes_question(english, six, "/q").proceed, "Send the saved version");
    EXPECT_EQ(browser_failed_message(english, "https://h.test/s/1").text,
              "The browser could not be opened. The page address is on the clipboard:\n"
              "  https://h.test/s/1");
}

TEST(QuestionList, RelativeWhereInsideAndShortenedInTheMiddle) {
    struct Case {
        std::string path;
        std::string folder;
        PathStyle style;
        std::string expected;
    };
    const std::string long_name = std::string(70, 'x') + ".kicad_sch";
    // A path equal to the folder stays whole, and so does a path when the folder is empty. The
    // Windows rows drop the folder despite a different letter case or a mixed slash, yet keep the
    // separators inside the remainder.
    const Case cases[] = {
        {"/p/sub/a.kicad_sch", "/p", PathStyle::posix, "sub/a.kicad_sch"},
        {"/p/sub/a.kicad_sch", "/p/", PathStyle::posix, "sub/a.kicad_sch"},
        // A folder whose name only starts like the project's is outside it.
        {"/pp/a.kicad_sch", "/p", PathStyle::posix, "/pp/a.kicad_sch"},
        // Linux compares exactly, Windows folds A-Z and takes either slash.
        {"/P/a.kicad_sch", "/p", PathStyle::posix, "/P/a.kicad_sch"},
        {"C:\\Proj\\sub\\a.kicad_sch", "c:\\proj", PathStyle::windows, "sub\\a.kicad_sch"},
        {"C:\\Proj/a.kicad_sch", "C:\\Proj\\", PathStyle::windows, "a.kicad_sch"},
        {"/p", "/p", PathStyle::posix, "/p"},
        {"/p/a.kicad_sch", "", PathStyle::posix, "/p/a.kicad_sch"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(path_in_project(c.path, c.folder, c.style), c.expected) << c.path;

    const MessageCatalog english = shipped("en");
    const std::string listed =
        question_path_list(english, {"/p/" + long_name, "/p/b.kicad_sch"}, "/p", PathStyle::posix);
    // Each entry is four spaces, the path and a line break. find counts from the start of the
    // list, so taking off the 4 spaces turns its result into the path's length.
    const std::string first = listed.substr(4, listed.find('\n') - 4);
    // The expected value is made from the name without "/p/": a path is first made relative to the
    // project, then shortened.
    EXPECT_EQ(first, shorten_in_middle(long_name, question_path_limit));
    // The 14 characters are the 10 of ".kicad_sch" and the last four x.
    EXPECT_EQ(first.substr(first.size() - 14), "xxxx.kicad_sch");  // the end stays
    EXPECT_EQ(listed.substr(listed.find('\n') + 1), "    b.kicad_sch\n");
}

TEST(BoxTexts, TranslatedQuestionsKeepTheirCountsAndDirection) {
    for (const std::string code : {"de", "fr", "ja", "he", "ar"}) {
        SCOPED_TRACE(code);
        const MessageCatalog catalog = shipped(code);
        const bool rtl = code == "he" || code == "ar";
        const Question outside = outside_sheets_question(catalog, six, "/q");
        const Question unreadable = left_out_question(catalog, unreadable_only({six[0]}), "/q");
        const CatalogueMessage browser = browser_failed_message(catalog, "https://h.test/s/1");
        const Question left_out = left_out_question(catalog, every_group(), "/q");
        const Question unsaved = unsaved_changes_question(catalog, six, "/q");
        EXPECT_EQ(browser.right_to_left, rtl);
        for (const Question* question : {&outside, &unreadable, &left_out, &unsaved}) {
            EXPECT_EQ(question->right_to_left, rtl);
            // A brace left in one of these texts would mean a placeholder that was not filled in.
            for (const std::string* text :
                 {&question->text, &question->ok_cancel, &question->proceed, &question->stop})
                EXPECT_EQ(text->find('{'), std::string::npos) << *text;
            // Both verbs are in the OK/Cancel explanation.
            EXPECT_NE(question->ok_cancel.find(question->proceed), std::string::npos);
            EXPECT_NE(question->ok_cancel.find(question->stop), std::string::npos);
        }
        EXPECT_EQ(outside.stop, lookup_text(catalog, "dont_send"));
        // Needed beside the line above, which would also pass if the lookup gave the English text
        // for this language.
        EXPECT_NE(outside.stop, "Don't send");
        // The counts went into the language's own texts, not English ones.
        EXPECT_EQ(outside.text, substitute_arg(lookup_text(catalog, "outside_sheets"), "6") + "\n" +
                                    "    /p/a.kicad_sch\n    /p/b.kicad_sch\n    /p/c.kicad_sch\n"
                                    "    /p/d.kicad_sch\n    " +
                                    substitute_arg(lookup_text(catalog, "more_sheets"), "2") +
                                    "\n\n" + lookup_text(catalog, "outside_sheets_question"));
        EXPECT_NE(lookup_text(catalog, "outside_sheets"),
                  lookup_text(shipped("en"), "outside_sheets"));
        // Tests that the text ends with the question: its last occurrence has to start at text
        // size minus question size. In a text of 100 bytes with a question of 30, that is position
        // 70.
        EXPECT_EQ(
            unreadable.text.rfind(lookup_text(catalog, "unreadable_sheets_question")),
            unreadable.text.size() - lookup_text(catalog, "unreadable_sheets_question").size());
        EXPECT_EQ(browser.text, lookup_text(catalog, "browser_failed") + "\n  https://h.test/s/1");
        // Each heading of what is left out is the language's own.
        const std::pair<const char*, const char*> headings[] = {
            {"not_schematic_references", "2"},
            {"not_local_references", "1"},
            {"not_kicad_files", "6"},
            {"not_utf8_files", "1"},
            {"kicad5_sheets", "1"},
        };
        // The counts are the group sizes in every_group(), so an entry added there changes the
        // number here. The appended line break makes sure that nothing follows the heading on its
        // line.
        for (const auto& [key, count] : headings) {
            EXPECT_NE(left_out.text.find(substitute_arg(lookup_text(catalog, key), count) + "\n"),
                      std::string::npos)
                << key;
            // Compares the raw entries, so a heading left in English is caught although the search
            // above would find it.
            EXPECT_NE(lookup_text(catalog, key), lookup_text(shipped("en"), key)) << key;
        }
        // The unsaved question's full text is not compared in these languages; this shows that its
        // closing entry is not the English one.
        EXPECT_NE(lookup_text(catalog, "unsaved_question"),
                  lookup_text(shipped("en"), "unsaved_question"));
    }
}
