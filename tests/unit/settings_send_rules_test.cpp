#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/tool_config.hpp"
#include "settings/message_catalog.hpp"
#include "settings/settings_dialog.hpp"

namespace {

struct SendCase {
    const char* name;
    std::u16string email;
    std::u16string confirmation;
    SendVerdict verdict;
    std::u16string accepted;
};

TEST(SendRules, Table) {
    const std::u16string long_one = u"a@" + std::u16string(598, u'x');
    const std::vector<SendCase> cases = {
        {"equal addresses", u"a@b.co", u"a@b.co", SendVerdict::accepted, u"a@b.co"},
        {"letter case differs", u"a@b.co", u"A@b.co", SendVerdict::mismatch, u""},
        {"trailing space differs", u"a@b.co ", u"a@b.co", SendVerdict::mismatch, u""},
        {"leading space kept", u" a@b.co", u" a@b.co", SendVerdict::accepted, u" a@b.co"},
        {"no at sign", u"ab.co", u"ab.co", SendVerdict::no_address, u""},
        {"both empty", u"", u"", SendVerdict::no_address, u""},
        {"only one empty", u"a@b.co", u"", SendVerdict::mismatch, u""},
        {"at sign alone", u"@", u"@", SendVerdict::accepted, u"@"},
        {"non-ASCII", u"j\u00fcrgen@b.de", u"j\u00fcrgen@b.de", SendVerdict::accepted,
         u"j\u00fcrgen@b.de"},
        // Beyond 511 units nothing counts, so these match and are cut.
        {"differ after unit 511", long_one, long_one.substr(0, 511) + u"yyy", SendVerdict::accepted,
         long_one.substr(0, 511)},
        {"differ at unit 511", long_one, long_one.substr(0, 510) + u"y", SendVerdict::mismatch,
         u""},
        // An at sign past the cut does not make an address.
        {"at sign after unit 511", std::u16string(511, u'x') + u"@", std::u16string(511, u'x'),
         SendVerdict::no_address, u""},
    };
    for (const SendCase& c : cases) {
        SendCheck check = check_send(c.email, c.confirmation);
        EXPECT_EQ(check.verdict, c.verdict) << c.name;
        EXPECT_EQ(check.email, c.accepted) << c.name;
    }
}

TEST(DialogTexts, ComeFromTheCatalogueWithTheirArguments) {
    MessageCatalog catalog;
    parse_catalog("title=T {0} {0}\noffsite=to {0}.\nsend=Go\n", catalog);
    SettingsDialogTexts texts = settings_dialog_texts(catalog, "board");
    EXPECT_EQ(texts.caption, "T board {0}");
    EXPECT_EQ(texts.offsite, std::string("to ") + builtin_service_host() + ".");
    EXPECT_EQ(texts.send, "Go");
    EXPECT_EQ(texts.cancel, "cancel");  // a missing text shows its key
    EXPECT_NE(texts.footer.find("--settings"), std::string::npos);
}

TEST(DialogTexts, FooterShowsAFolderUnderHomeWithATilde) {
    struct Case {
        const char* path;
        const char* home;
        const char* shown;
    };
    const Case cases[] = {
        {"/home/ann/.config/Brivanel", "/home/ann", "~/.config/Brivanel"},
        {"/home/ann/.config/Brivanel", "/home/ann//", "~/.config/Brivanel"},
        {"/home/ann", "/home/ann", "~"},
        // a neighbour whose name starts with the home folder's is not under it
        {"/home/anna/.config/Brivanel", "/home/ann", "/home/anna/.config/Brivanel"},
        {"/srv/conf/Brivanel", "/home/ann", "/srv/conf/Brivanel"},
        // no home, the root as home, a relative home: the path as it is
        {"/home/ann/x", "", "/home/ann/x"},
        {"/x/Brivanel", "/", "/x/Brivanel"},
        {"home/ann/x", "home/ann", "home/ann/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(home_as_tilde(c.path, c.home), c.shown) << c.path << " with home " << c.home;
}

}  // namespace
