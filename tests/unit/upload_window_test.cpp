#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/files.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "settings/message_catalog.hpp"
#include "upload/upload_progress.hpp"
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
    EXPECT_EQ(texts.waiting, "Waiting for a reply from example.test:8443\u2026");
    EXPECT_EQ(upload_amount_text(texts, 1258291, 4718592), "1.2 MB of 4.5 MB");
    EXPECT_EQ(texts.sent, "The archive has been sent.");
    EXPECT_EQ(texts.cancel, "Cancel");
    EXPECT_FALSE(texts.right_to_left);

    // A translation with its own word order; the name goes in unchanged.
    texts = upload_window_texts(shipped("de"), "{2} Plan.zip", 512, "h");
    EXPECT_EQ(texts.sending, "{2} Plan.zip (512 B) wird an h gesendet\u2026");
    EXPECT_EQ(texts.cancel, "Abbrechen");
    // The language's decimal separator, in the amounts and in the size.
    EXPECT_EQ(upload_amount_text(texts, 1992294, 4718592), "1,9 MB von 4,5 MB");
    texts = upload_window_texts(shipped("de"), "a.zip", 2202010, "h");
    EXPECT_EQ(texts.sending, "a.zip (2,1 MB) wird an h gesendet\u2026");
    for (const char* code : {"ja", "fr", "ru"}) {
        texts = upload_window_texts(shipped(code), "a.zip", 1, "h");
        EXPECT_EQ(upload_amount_text(texts, 1536, 1536).find(code[0] == 'j' ? "1.5 KB" : "1,5 KB"),
                  0u)
            << code;
    }

    // A long file name is shortened in the middle; the window keeps it whole
    // for its tooltip.
    const std::string name = std::string(50, 'n') + "_final.zip";
    texts = upload_window_texts(english, name, 1, "h");
    EXPECT_EQ(texts.file_name, name);
    EXPECT_EQ(texts.sending,
              "Sending " + shorten_in_middle(name, upload_window_name_limit) + " (1 B) to h\u2026");
    EXPECT_NE(texts.sending.find("n\u2026nnnnnnnnnn_final.zip (1 B)"), std::string::npos)
        << texts.sending;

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
    // A separator that is not one character would garble the numbers.
    parse_catalog("decimal_separator=::\n", partial);
    partial.entries.insert(partial.entries.begin(), partial.entries.back());
    EXPECT_EQ(upload_window_texts(partial, "a.zip", 1, "h").decimal_separator, ".");
}

TEST(UploadWindowView, WaitsOnlyOnceNothingIsQueued) {
    const UploadWindowTexts texts = upload_window_texts(shipped("en"), "a.zip", 4000, "h");
    UploadProgress progress;
    progress.total = 4000;
    progress.sent = 3000;
    std::uint64_t queued = 2000;
    set_upload_unsent(progress, [&queued] { return queued; });

    // What the service has: handed over less what the system still holds.
    UploadView view = upload_window_view(texts, progress);
    EXPECT_FALSE(view.waiting);
    EXPECT_DOUBLE_EQ(view.fraction, 0.25);
    EXPECT_EQ(view.amount, "1000 B of 3.9 KB");

    // All handed over, but some still queued: not waiting yet.
    progress.sent = 4000;
    progress.waiting = true;
    view = upload_window_view(texts, progress);
    EXPECT_FALSE(view.waiting);
    EXPECT_DOUBLE_EQ(view.fraction, 0.5);
    // A Cancel now drops part of the body: nothing was sent.
    UploadProgress early;
    early.total = 10;
    early.sent = 10;
    early.waiting = true;
    set_upload_unsent(early, [] { return std::uint64_t{1}; });
    cancel_upload(early);
    EXPECT_FALSE(early.cancelled_after_send);

    queued = 0;
    view = upload_window_view(texts, progress);
    EXPECT_TRUE(view.waiting);
    EXPECT_EQ(view.amount, "The archive has been sent.");
    cancel_upload(progress);
    EXPECT_TRUE(progress.cancelled_after_send);

    // The encryption's bytes may make the queue longer than the body sent.
    UploadProgress start;
    start.total = 100;
    start.sent = 10;
    set_upload_unsent(start, [] { return std::uint64_t{40}; });
    EXPECT_EQ(delivered_bytes(start), 0u);
    set_upload_unsent(start, {});
    EXPECT_EQ(delivered_bytes(start), 10u);

    finish_upload(progress);
    EXPECT_TRUE(upload_window_view(texts, progress).finished);
}
