// The box texts of the interactive run, composed from the shipped catalogues.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/box_texts.hpp"
#include "common/files.hpp"
#include "common/paths.hpp"
#include "settings/message_catalog.hpp"

namespace {

// Reads the catalogue from the source tree, so the test sees the texts as shipped. A function that
// returns a value cannot use ASSERT, so a missing file is recorded as a failure and the test goes
// on with empty content. parse_catalog is given only the text, hence the language code is set
// here.
MessageCatalog shipped(const std::string& code) {
    MessageCatalog catalog;
    std::string content;
    EXPECT_TRUE(read_whole_file(
        wide_path(std::string(LUMO_SOURCE_DIR) + "/i18n/lumo_" + code + ".txt"), content));
    parse_catalog(content, catalog);
    catalog.language = code;
    return catalog;
}

// Two more than the four paths a question lists, so a list of these ends with a count of 6 - 4 =
// 2.
const std::vector<std::string> six = {"/p/a.kicad_sch", "/p/b.kicad_sch", "/p/c.kicad_sch",
                                      "/p/d.kicad_sch", "/p/e.kicad_sch", "/p/f.kicad_sch"};

}  // namespace

TEST(BoxTexts, EnglishQuestionsListTheSheetsAndCountTheRest) {
    const MessageCatalog english = shipped("en");
    struct Case {
        const char* name;
        CatalogueMessage message;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"two unreadable sheets, all listed",
         unreadable_sheets_question(english, {"/p/a.kicad_sch", "/p/b.kicad_sch"}),
         "2 sheet(s) of this schematic could not be read and are not in the archive:\n"
         "    /p/a.kicad_sch\n    /p/b.kicad_sch\n\nSend the archive without them?"},
        {"six outside sheets: four listed, two counted", outside_sheets_question(english, six),
         "6 sheet(s) of this schematic lie outside its project folder:\n"
         "    /p/a.kicad_sch\n    /p/b.kicad_sch\n    /p/c.kicad_sch\n    /p/d.kicad_sch\n"
         "    ... and 2 more\n\nSend them too?"},
        {"a line break in a path cannot forge a line of the question",
         outside_sheets_question(english, {"/p/x\nSend them too?\n.kicad_sch"}),
         "1 sheet(s) of this schematic lie outside its project folder:\n"
         "    /p/x?Send them too??.kicad_sch\n\nSend them too?"},
        {"the browser box", browser_failed_message(english, "https://h.test/s/1"),
         "The browser could not be opened. The page address is on the clipboard:\n"
         "  https://h.test/s/1"},
    };
    // Whole texts are compared, so spacing and line breaks count as much as the words.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.message.text, c.expected);
        EXPECT_FALSE(c.message.right_to_left);
    }
}

TEST(BoxTexts, TranslatedQuestionsKeepTheirCountsAndDirection) {
    for (const std::string code : {"de", "fr", "ja", "he", "ar"}) {
        SCOPED_TRACE(code);
        const MessageCatalog catalog = shipped(code);
        const bool rtl = code == "he" || code == "ar";
        const CatalogueMessage outside = outside_sheets_question(catalog, six);
        // A single sheet: the count is 1 and no "more" line follows the path.
        const CatalogueMessage unreadable = unreadable_sheets_question(catalog, {six[0]});
        const CatalogueMessage browser = browser_failed_message(catalog, "https://h.test/s/1");
        for (const CatalogueMessage* message : {&outside, &unreadable, &browser}) {
            EXPECT_EQ(message->right_to_left, rtl);
            // A "{0}" still in the text would mean that a count was never filled in.
            EXPECT_EQ(message->text.find("{0}"), std::string::npos) << message->text;
        }
        // The counts went into the language's own texts, not English ones.
        EXPECT_EQ(outside.text, substitute_arg(lookup_text(catalog, "outside_sheets"), "6") + "\n" +
                                    "    /p/a.kicad_sch\n    /p/b.kicad_sch\n    /p/c.kicad_sch\n"
                                    "    /p/d.kicad_sch\n    " +
                                    substitute_arg(lookup_text(catalog, "more_sheets"), "2") +
                                    "\n\n" + lookup_text(catalog, "outside_sheets_question"));
        // The comparison above looks its texts up in the same catalogue, so it would also pass if
        // the lookup gave English for every language. This check rules that out.
        EXPECT_NE(lookup_text(catalog, "outside_sheets"),
                  lookup_text(shipped("en"), "outside_sheets"));
        // The last place where the question occurs must be its own length before the end, so the
        // text ends with it.
        EXPECT_EQ(
            unreadable.text.rfind(lookup_text(catalog, "unreadable_sheets_question")),
            unreadable.text.size() - lookup_text(catalog, "unreadable_sheets_question").size());
        // The address stands on a line of its own, indented by two spaces.
        EXPECT_EQ(browser.text, lookup_text(catalog, "browser_failed") + "\n  https://h.test/s/1");
    }
}
