#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/files.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "settings/message_catalog.hpp"

namespace {

const std::vector<std::string> keys = {
    "title",
    "heading",
    "intro",
    "offsite",
    "save_first",
    "email",
    "confirm_email",
    "cda_link",
    "learn_link",
    "settings_hint",
    "send",
    "cancel",
    "email_mismatch",
    "email_invalid",
    "api_disabled",
    "unreadable_sheets",
    "unreadable_sheets_question",
    "not_schematic_references",
    "not_local_references",
    "not_kicad_files",
    "not_utf8_files",
    "kicad5_sheets",
    "unsaved_sheets",
    "unsaved_question",
    "outside_sheets",
    "outside_sheets_question",
    "more_sheets",
    "browser_failed",
    "upload_sending",
    "upload_waiting",
    "upload_amount",
    "upload_sent",
    "decimal_separator",
    "send_them_too",
    "send_without_them",
    "send_saved_version",
    "dont_send",
    "question_buttons",
};

// The texts that take a count or an address; every other one takes none.
const std::vector<std::string> with_argument = {
    "title",
    "offsite",
    "unreadable_sheets",
    "not_schematic_references",
    "not_local_references",
    "not_kicad_files",
    "not_utf8_files",
    "kicad5_sheets",
    "unsaved_sheets",
    "outside_sheets",
    "more_sheets",
    "upload_sending",
    "upload_waiting",
    "upload_amount",
    "question_buttons",
};

// The later placeholders of the texts with several arguments (file name,
// size, host; two amounts; two button names); a translation has each as
// often as English has it.
const std::vector<std::string> later_placeholders = {"{1}", "{2}"};
std::size_t later_count(const std::string& key, const std::string& placeholder) {
    if (key == "upload_sending")
        return 1;
    return (key == "upload_amount" || key == "question_buttons") && placeholder == "{1}" ? 1 : 0;
}

const std::vector<std::string> languages = {
    "en", "de", "fr", "es", "it", "pt", "nl", "pl", "cs", "ru",
    "uk", "tr", "ja", "cn", "tw", "kr", "vn", "he", "ar",
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        size_t length = b < 0x80           ? 1
                        : (b >> 5) == 0x6  ? 2
                        : (b >> 4) == 0xE  ? 3
                        : (b >> 3) == 0x1E ? 4
                                           : 0;
        if (length == 0 || i + length > text.size())
            return false;
        unsigned code = length == 1 ? b : b & (0x7Fu >> length);
        for (size_t k = 1; k < length; ++k) {
            auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (c & 0x3F);
        }
        static const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The first letter of a text decides the direction its paragraph is laid out
// in: a Hebrew or Arabic text that starts with a Latin name would read left
// to right.
bool starts_right_to_left(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        auto b = static_cast<unsigned char>(text[i]);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'))
            return false;
        // U+0590..U+06FF (Hebrew, Arabic) lead with the bytes D6..DB.
        if (b >= 0xD6 && b <= 0xDB)
            return true;
    }
    return false;
}

// French sets a non-breaking space before ':', '?' and '!', so that none of
// them can start a line.
bool spaced_the_french_way(const std::string& text) {
    static const std::string no_break_space = "\xC2\xA0";
    for (size_t at = text.find_first_of(":?!"); at != std::string::npos;
         at = text.find_first_of(":?!", at + 1)) {
        if (at < 2 || text.compare(at - 2, 2, no_break_space) != 0)
            return false;
    }
    return true;
}

MessageCatalog read_shipped(const std::filesystem::path& path, std::string& content) {
    MessageCatalog catalog;
    EXPECT_TRUE(read_whole_file(wide_path(path.string()), content)) << path;
    parse_catalog(content, catalog);
    return catalog;
}

}  // namespace

TEST(ShippedCatalogues, EveryFileHasEveryTextAndPlaceholder) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(LUMO_SOURCE_DIR) / "i18n";
    std::string english_content;
    const MessageCatalog english = read_shipped(folder / "lumo_en.txt", english_content);
    for (const std::string& key : keys) {
        const bool takes_one =
            std::find(with_argument.begin(), with_argument.end(), key) != with_argument.end();
        EXPECT_EQ(count_of(lookup_text(english, key), "{0}"), takes_one ? 1u : 0u) << key;
        for (const std::string& placeholder : later_placeholders) {
            EXPECT_EQ(count_of(lookup_text(english, key), placeholder),
                      later_count(key, placeholder))
                << key << " " << placeholder;
        }
    }

    std::set<std::string> found;
    for (const auto& item : fs::directory_iterator(folder)) {
        std::string name = item.path().filename().string();
        if (name.rfind("lumo_", 0) != 0 || item.path().extension() != ".txt")
            continue;
        std::string code = name.substr(5, name.size() - 9);
        found.insert(code);
        SCOPED_TRACE(name);
        EXPECT_EQ(code, ascii_lower(code));

        std::string content;
        const MessageCatalog catalog = read_shipped(item.path(), content);
        EXPECT_TRUE(valid_utf8(content));
        // A byte-order mark would hide the first key.
        EXPECT_NE(content.rfind("\xEF\xBB\xBF", 0), 0u);

        std::set<std::string> seen;
        for (const auto& [key, text] : catalog.entries) {
            EXPECT_TRUE(seen.insert(key).second) << "duplicate key " << key;
            EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end())
                << "unknown key " << key;
        }
        for (const std::string& key : keys) {
            SCOPED_TRACE(key);
            EXPECT_TRUE(seen.count(key));
            const std::string text = lookup_text(catalog, key);
            EXPECT_FALSE(text.empty());
            EXPECT_EQ(count_of(text, "{0}"), count_of(lookup_text(english, key), "{0}"));
            for (const std::string& placeholder : later_placeholders) {
                EXPECT_EQ(count_of(text, placeholder),
                          count_of(lookup_text(english, key), placeholder))
                    << placeholder;
            }
            // The decimal separator is a mark, one character, no word.
            if (key == "decimal_separator") {
                EXPECT_TRUE(text == "." || text == ",") << text;
            } else if (code == "he" || code == "ar") {
                EXPECT_TRUE(starts_right_to_left(text)) << text;
            }
            if (code == "fr") {
                EXPECT_TRUE(spaced_the_french_way(text)) << text;
            }
        }
        // The hint says what pressing the accepting button agrees to, by the
        // name that button has.
        EXPECT_NE(lookup_text(catalog, "settings_hint").find(lookup_text(catalog, "send")),
                  std::string::npos);
    }
    for (const std::string& code : languages) {
        EXPECT_TRUE(found.count(code)) << "no catalogue for " << code;
    }
}
