#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/paths.hpp"
#include "common/tool_config.hpp"
#include "settings/message_catalog.hpp"
#include "settings/settings_dialog.hpp"

namespace {

struct SendCase {
    const char* name;
    std::string email;
    std::string confirmation;
    SendVerdict verdict;
    std::string accepted;
};

TEST(SendRules, Table) {
    const std::string long_one = "a@" + std::string(598, 'x');
    const std::string x510(510, 'x'), x511(511, 'x');
    const std::string grin = "\xF0\x9F\x98\x80", cyclone = "\xF0\x9F\x8C\x80";  // two units each
    const std::string fffd = "\xEF\xBF\xBD";
    const std::vector<SendCase> cases = {
        {"equal addresses", "a@b.co", "a@b.co", SendVerdict::accepted, "a@b.co"},
        {"letter case differs", "a@b.co", "A@b.co", SendVerdict::mismatch, ""},
        {"trailing space differs", "a@b.co ", "a@b.co", SendVerdict::mismatch, ""},
        {"leading space kept", " a@b.co", " a@b.co", SendVerdict::accepted, " a@b.co"},
        {"no at sign", "ab.co", "ab.co", SendVerdict::no_address, ""},
        {"both empty", "", "", SendVerdict::no_address, ""},
        {"only one empty", "a@b.co", "", SendVerdict::mismatch, ""},
        {"at sign alone", "@", "@", SendVerdict::accepted, "@"},
        {"non-ASCII", "j\xC3\xBCrgen@b.de", "j\xC3\xBCrgen@b.de", SendVerdict::accepted,
         "j\xC3\xBCrgen@b.de"},
        // Beyond 511 units nothing counts, so these match and are cut.
        {"differ after unit 511", long_one, long_one.substr(0, 511) + "yyy", SendVerdict::accepted,
         long_one.substr(0, 511)},
        {"differ at unit 511", long_one, long_one.substr(0, 510) + "y", SendVerdict::mismatch, ""},
        // An at sign past the cut does not make an address.
        {"at sign after unit 511", x511 + "@", x511, SendVerdict::no_address, ""},
        // Units, not bytes or letters: a code point above U+FFFF is two.
        {"two-unit letters fill the cut", "@" + x510.substr(2) + grin + "y",
         "@" + x510.substr(2) + grin, SendVerdict::accepted, "@" + x510.substr(2) + grin},
        // The cut splits it: its first unit stays and reads back as U+FFFD;
        // two letters split so keep different units and differ.
        {"split letter kept", "@" + x510.substr(1) + grin, "@" + x510.substr(1) + grin + "z",
         SendVerdict::accepted, "@" + x510.substr(1) + fffd},
        {"split letters differ", "@" + x510.substr(1) + grin, "@" + x510.substr(1) + cyclone,
         SendVerdict::mismatch, ""},
        {"split letter against U+FFFD", "@" + x510.substr(1) + grin, "@" + x510.substr(1) + fffd,
         SendVerdict::mismatch, ""},
        // An ill-formed byte reads as one U+FFFD, as in the window's UTF-16.
        {"ill-formed bytes", "a\xFF@b", "a\xFE@b", SendVerdict::accepted, "a" + fffd + "@b"},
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
