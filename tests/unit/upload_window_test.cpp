#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/files.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "settings/message_catalog.hpp"
#include "upload/upload_window.hpp"

namespace {

// A shipped catalogue as the program reads it: the language's file, then
// English for what it lacks.
MessageCatalog shipped(const std::string& code) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(LUMO_SOURCE_DIR) / "i18n";
    MessageCatalog catalog;
    catalog.language = code;
    for (const std::string& name : {code, std::string("en")}) {
        std::string content;
        EXPECT_TRUE(
            read_whole_file(wide_path((folder / ("lumo_" + name + ".txt")).string()), content));
        parse_catalog(content, catalog);
    }
    return catalog;
}

}  // namespace

TEST(UploadWindowTexts, ShortSizes) {
    struct Case {
        std::uint64_t bytes;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {1, "1 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1075, "1.0 KB"},  // 1.0498: rounds down
        {1076, "1.1 KB"},  // 1.0508: rounds up
        {10188, "9.9 KB"},
        {10189, "10 KB"},  // 9.95 rounds to 10.0: no decimal from there on
        {831488, "812 KB"},
        {1048063, "1023 KB"},
        {1048064, "1.0 MB"},  // 1023.5 KB would read as 1024 KB
        {2202010, "2.1 MB"},
        {2 * 1048576 - 1, "2.0 MB"},
        {157286400, "150 MB"},
        {1073741824, "1.0 GB"},
        {4294967295ull, "4.0 GB"},  // the largest body
        {2000ull * 1073741824ull, "2000 GB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(short_size_text(c.bytes), c.expected) << c.bytes;
}

TEST(UploadWindowTexts, FromTheCatalogue) {
    const MessageCatalog english = shipped("en");
    UploadWindowTexts texts = upload_window_texts(english, "amp.zip", 2202010, "example.test:8443");
    EXPECT_EQ(texts.caption, "Brivanel");
    EXPECT_EQ(texts.sending, "Sending amp.zip (2.1 MB) to example.test:8443\u2026");
    EXPECT_EQ(texts.waiting, "Waiting for the reply of example.test:8443\u2026");
    EXPECT_EQ(texts.cancel, "Cancel");
    EXPECT_FALSE(texts.right_to_left);

    // A translation with its own word order; the name goes in unchanged.
    texts = upload_window_texts(shipped("de"), "{2} Plan.zip", 512, "h");
    EXPECT_EQ(texts.sending, "{2} Plan.zip (512 B) wird an h gesendet\u2026");
    EXPECT_EQ(texts.cancel, "Abbrechen");

    for (const char* code : {"he", "ar"}) {
        texts = upload_window_texts(shipped(code), "amp.zip", 1024, "h");
        EXPECT_TRUE(texts.right_to_left) << code;
        EXPECT_NE(texts.sending.find("amp.zip (1.0 KB)"), std::string::npos) << texts.sending;
    }

    // A catalogue without the keys falls back to English, as the program's
    // loader adds it after every language.
    MessageCatalog partial;
    partial.language = "xx";
    parse_catalog("cancel=Stop\n", partial);
    for (const auto& entry : english.entries)
        partial.entries.push_back(entry);
    texts = upload_window_texts(partial, "a.zip", 1, "h");
    EXPECT_EQ(texts.sending, "Sending a.zip (1 B) to h\u2026");
    EXPECT_EQ(texts.cancel, "Stop");
}
