/*
 * Checks three pure steps of the KiCad IPC code without a running KiCad: picking a document, file
 * name and project out of a reply's bytes, turning a project's name and path into file names, and
 * wording the result of a save. The payloads are built by hand as protobuf wire bytes, so
 * malformed input can be tested too. Each test walks a table of cases and starts every row with
 * fresh outputs, so no row depends on an earlier one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/paths.hpp"
#include "kicad_ipc/document_commands.hpp"
#include "kicad_ipc/open_schematic.hpp"

namespace {

// A length-delimited field holding `bytes` (shorter than 128).
std::string field(char key, const std::string& bytes) {
    // The length goes out as a single byte, which is a whole varint only below 128; from 128 on,
    // the top bit would announce a further length byte.
    return std::string(1, key) + static_cast<char>(bytes.size()) + bytes;
}

}  // namespace

// The document is the first entry that is not empty, while the file name is the first one found in
// any entry. The two can therefore come from different entries, as in the row that pairs
// `nameless` with "b.sch2".
TEST(KicadIpcDocuments, HoldsFirstEntryAndFirstFileName) {
    struct Case {
        const char* name;
        std::string payload;
        std::string document;
        std::string file_name;
    };
    // 0x22 is field 4, length-delimited (4 * 8 + 2), followed by the length 6. The literal is
    // split because a hex escape takes in every hex digit after it, so the "a" would join "\x06".
    const std::string first =
        "\x08\x01\x22\x06"
        "a.sch1";
    const std::string second =
        "\x08\x01\x22\x06"
        "b.sch2";
    // 0x2a is field 5, so this entry has content but no file name.
    const std::string nameless =
        "\x08\x01\x2a\x02"
        "pp";
    // 0x0f asks for wire type 7, which does not exist. The name "x" behind it must stay unread.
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
        // Reading a payload leaves the status at -1 in each row, empty and unreadable ones
        // included.
        EXPECT_EQ(documents.status, -1) << c.name;
    }
}

// An entry may name the project (field 5: name 1, path 2) beside, or in
// place of, the file name (field 4).
TEST(KicadIpcDocuments, ProjectOfTheFirstEntryWithAPath) {
    struct Case {
        const char* name;
        std::string payload;
        std::string file_name;
        std::string project_name;
        std::string project_path;
    };
    const std::string amp = field(0x2a, field(0x0a, "amp") + field(0x12, "/w/amp"));
    // Field 3 holds nested 0x0a keys, the same key byte as a project's name, yet must yield no
    // project name.
    const std::string sheet_path = field(0x1a, field(0x0a, field(0x0a, "0b8c")));
    // Name and path are taken as a pair: a project with an empty path loses its name "x" too. 0x28
    // and 0x10 carry the right field numbers, 5 and 2, but as varints, and are passed over.
    const std::vector<Case> cases = {
        {"sheet path and project", field(0x0a, "\x08\x01" + sheet_path + amp), "", "amp", "/w/amp"},
        {"file name and project", field(0x0a, "\x08\x01" + field(0x22, "a.kicad_sch") + amp),
         "a.kicad_sch", "amp", "/w/amp"},
        {"path alone", field(0x0a, field(0x2a, field(0x12, "/w/b.kicad_pro"))), "", "",
         "/w/b.kicad_pro"},
        {"empty path does not count",
         field(0x0a, field(0x2a, field(0x0a, "x") + field(0x12, ""))) + field(0x0a, amp), "", "amp",
         "/w/amp"},
        {"first project with a path wins",
         field(0x0a, amp) + field(0x0a, field(0x2a, field(0x12, "/other"))), "", "amp", "/w/amp"},
        {"project not length-delimited", field(0x0a, "\x28\x01"), "", "", ""},
        {"path not length-delimited", field(0x0a, field(0x2a, "\x10\x01")), "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenDocuments documents;
        read_open_documents(c.payload, documents);
        EXPECT_EQ(documents.file_name, c.file_name);
        EXPECT_EQ(documents.project_name, c.project_name);
        EXPECT_EQ(documents.project_path, c.project_path);
    }
}

TEST(KicadIpcDocuments, NamedProjectFiles) {
    struct Case {
        const char* name;
        std::string project_name;
        std::string path;
        bool ok;
        std::string project_file;
        std::string root_sheet;
    };
    // Needed only for paths without any separator; the other folders keep the style they already
    // use, whatever the platform.
    const std::string sep(1, path_separator);
    // A path ending in .kicad_pro, in any letter case and with a name before it, is kept as the
    // project file; anything else is a folder. The root sheet follows the project name, and the
    // file's own name only when that is empty: "Main.KICAD_PRO" with "amp" gives "amp.kicad_sch".
    const std::vector<Case> cases = {
        {"folder", "amp", "/w/amp", true, "/w/amp/amp.kicad_pro", "amp.kicad_sch"},
        {"folder with a trailing slash", "amp", "/w/amp/", true, "/w/amp/amp.kicad_pro",
         "amp.kicad_sch"},
        {"Windows folder", "amp", "C:\\w\\amp", true, "C:\\w\\amp\\amp.kicad_pro", "amp.kicad_sch"},
        {"Windows folder with a trailing backslash", "amp", "C:\\w\\amp\\", true,
         "C:\\w\\amp\\amp.kicad_pro", "amp.kicad_sch"},
        {"bare folder name", "amp", "amp", true, "amp" + sep + "amp.kicad_pro", "amp.kicad_sch"},
        {"project file", "amp", "/w/amp/amp.kicad_pro", true, "/w/amp/amp.kicad_pro",
         "amp.kicad_sch"},
        {"project file named otherwise", "amp", "/w/x/Main.KICAD_PRO", true, "/w/x/Main.KICAD_PRO",
         "amp.kicad_sch"},
        {"project file without a name", "", "/w/x/main.kicad_pro", true, "/w/x/main.kicad_pro",
         "main.kicad_sch"},
        {"folder without a name", "", "/w/amp", false, "", ""},
        {"no path", "amp", "", false, "", ""},
        {"the extension alone is a folder", "amp", ".kicad_pro", true,
         ".kicad_pro" + sep + "amp.kicad_pro", "amp.kicad_sch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string project_file;
        std::string root_sheet;
        EXPECT_EQ(named_project_files(c.project_name, c.path, project_file, root_sheet), c.ok);
        EXPECT_EQ(project_file, c.project_file);
        EXPECT_EQ(root_sheet, c.root_sheet);
    }
}

TEST(KicadIpcDocuments, SaveReportLinesPerOutcome) {
    struct Case {
        bool delivered;
        std::int32_t status;
        std::string kicad_error;
        std::string error;
        std::string lines;
    };
    // When nothing was delivered, the reply is ignored, even with status 1 and an error text, and
    // only the transport error is shown.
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
        // Text already in the report must survive, since the lines are appended.
        std::string report = "before\n";
        ApiReply reply;
        reply.status = c.status;
        reply.kicad_error = c.kicad_error;
        append_save_report(report, c.delivered, reply, c.error);
        EXPECT_EQ(report, "before\n" + c.lines);
    }
}
