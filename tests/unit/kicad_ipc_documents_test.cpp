#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kicad_ipc/document_commands.hpp"

namespace {

// A length-delimited field holding `bytes` (shorter than 128).
std::string field(char key, const std::string& bytes) {
    return std::string(1, key) + static_cast<char>(bytes.size()) + bytes;
}

}  // namespace

TEST(KicadIpcDocuments, HoldsFirstEntryAndFirstFileName) {
    struct Case {
        const char* name;
        std::string payload;
        std::string document;
        std::string file_name;
    };
    const std::string first =
        "\x08\x01\x22\x06"
        "a.sch1";
    const std::string second =
        "\x08\x01\x22\x06"
        "b.sch2";
    const std::string nameless =
        "\x08\x01\x2a\x02"
        "pp";
    const std::string broken =
        "\x0f\x22\x01"
        "x";
    const std::vector<Case> cases = {
        {"two documents", field(0x0a, first) + field(0x0a, second), first, "a.sch1"},
        {"first without a name", field(0x0a, nameless) + field(0x0a, second), nameless, "b.sch2"},
        {"empty entry does not count", field(0x0a, "") + field(0x0a, second), second, "b.sch2"},
        {"unreadable entry ends only its own walk", field(0x0a, broken) + field(0x0a, second),
         broken, "b.sch2"},
        {"other fields are not entries", field(0x12, first) + field(0x0a, second), second,
         "b.sch2"},
        {"unreadable field ends the walk", field(0x0a, first) + "\x0b" + field(0x0a, second), first,
         "a.sch1"},
        {"empty payload", "", "", ""},
    };
    for (const Case& c : cases) {
        OpenDocuments documents;
        read_open_documents(c.payload, documents);
        EXPECT_EQ(documents.document, c.document) << c.name;
        EXPECT_EQ(documents.file_name, c.file_name) << c.name;
        EXPECT_EQ(documents.status, -1) << c.name;
    }
}

TEST(KicadIpcDocuments, SaveReportLinesPerOutcome) {
    struct Case {
        bool delivered;
        std::int32_t status;
        std::string error_text;
        std::string transport_error;
        std::string lines;
    };
    const std::vector<Case> cases = {
        {true, 1, "", "", "SaveDocument: status=1  (saved)\n\n"},
        {true, 3, "", "", "SaveDocument: status=3\n\n"},
        {true, 5, "no handler for SaveDocument", "",
         "SaveDocument: status=5  (AS_UNHANDLED - eeschema has no handler)\n"
         "  no handler for SaveDocument\n\n"},
        {true, -1, "", "", "SaveDocument: status=-1\n\n"},
        {false, 1, "ignored", "Timed out", "SaveDocument: transport error - Timed out\n\n"},
    };
    for (const Case& c : cases) {
        std::string report = "before\n";
        append_save_report(report, c.delivered, c.status, c.error_text, c.transport_error);
        EXPECT_EQ(report, "before\n" + c.lines);
    }
}
