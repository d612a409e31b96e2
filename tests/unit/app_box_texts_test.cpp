// The box texts of the interactive run, composed from the shipped catalogues.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/box_texts.hpp"
#include "app/question_list.hpp"
#include "common/files.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "settings/message_catalog.hpp"

namespace {

MessageCatalog shipped(const std::string& code) {
    MessageCatalog catalog;
    std::string content;
    EXPECT_TRUE(read_whole_file(
        wide_path(std::string(LUMO_SOURCE_DIR) + "/i18n/lumo_" + code + ".txt"), content));
    parse_catalog(content, catalog);
    catalog.language = code;
    return catalog;
}

const std::vector<std::string> six = {"/p/a.kicad_sch", "/p/b.kicad_sch", "/p/c.kicad_sch",
                                      "/p/d.kicad_sch", "/p/e.kicad_sch", "/p/f.kicad_sch"};

}  // namespace

TEST(BoxTexts, EnglishQuestionsListTheSheetsAndCountTheRest) {
    const MessageCatalog english = shipped("en");
    struct Case {
        const char* name;
        Question question;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"two unreadable sheets, all listed, outside the folder given",
         unreadable_sheets_question(english, {"/p/a.kicad_sch", "/p/b.kicad_sch"}, "/q"),
         "2 sheet(s) of this schematic could not be read and are not in the archive:\n"
         "    /p/a.kicad_sch\n    /p/b.kicad_sch\n\nSend the archive without them?"},
        {"six outside sheets: four listed, two counted",
         outside_sheets_question(english, six, "/q"),
         "6 sheet(s) of this schematic lie outside its project folder:\n"
         "    /p/a.kicad_sch\n    /p/b.kicad_sch\n    /p/c.kicad_sch\n    /p/d.kicad_sch\n"
         "    ... and 2 more\n\nSend them too?"},
        {"paths inside the project folder are relative to it, in the order given",
         unreadable_sheets_question(english, {"/p/sub/z.kicad_sch", "/p/a.kicad_sch"}, "/p/"),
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
    EXPECT_EQ(unreadable_sheets_question(english, six, "/q").proceed, "Send without them");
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
    const std::string first = listed.substr(4, listed.find('\n') - 4);
    EXPECT_EQ(first, shorten_in_middle(long_name, question_path_limit));
    EXPECT_EQ(first.substr(first.size() - 14), "xxxx.kicad_sch");  // the end stays
    EXPECT_EQ(listed.substr(listed.find('\n') + 1), "    b.kicad_sch\n");
}

TEST(BoxTexts, TranslatedQuestionsKeepTheirCountsAndDirection) {
    for (const std::string code : {"de", "fr", "ja", "he", "ar"}) {
        SCOPED_TRACE(code);
        const MessageCatalog catalog = shipped(code);
        const bool rtl = code == "he" || code == "ar";
        const Question outside = outside_sheets_question(catalog, six, "/q");
        const Question unreadable = unreadable_sheets_question(catalog, {six[0]}, "/q");
        const CatalogueMessage browser = browser_failed_message(catalog, "https://h.test/s/1");
        EXPECT_EQ(browser.right_to_left, rtl);
        for (const Question* question : {&outside, &unreadable}) {
            EXPECT_EQ(question->right_to_left, rtl);
            for (const std::string* text :
                 {&question->text, &question->ok_cancel, &question->proceed, &question->stop})
                EXPECT_EQ(text->find('{'), std::string::npos) << *text;
            // Both verbs are in the OK/Cancel explanation.
            EXPECT_NE(question->ok_cancel.find(question->proceed), std::string::npos);
            EXPECT_NE(question->ok_cancel.find(question->stop), std::string::npos);
        }
        EXPECT_EQ(outside.stop, lookup_text(catalog, "dont_send"));
        EXPECT_NE(outside.stop, "Don't send");
        // The counts went into the language's own texts, not English ones.
        EXPECT_EQ(outside.text, substitute_arg(lookup_text(catalog, "outside_sheets"), "6") + "\n" +
                                    "    /p/a.kicad_sch\n    /p/b.kicad_sch\n    /p/c.kicad_sch\n"
                                    "    /p/d.kicad_sch\n    " +
                                    substitute_arg(lookup_text(catalog, "more_sheets"), "2") +
                                    "\n\n" + lookup_text(catalog, "outside_sheets_question"));
        EXPECT_NE(lookup_text(catalog, "outside_sheets"),
                  lookup_text(shipped("en"), "outside_sheets"));
        EXPECT_EQ(
            unreadable.text.rfind(lookup_text(catalog, "unreadable_sheets_question")),
            unreadable.text.size() - lookup_text(catalog, "unreadable_sheets_question").size());
        EXPECT_EQ(browser.text, lookup_text(catalog, "browser_failed") + "\n  https://h.test/s/1");
    }
}
