// lumo's hand-written messages checked against the protobuf library: what
// lumo writes must parse (and re-encode to the same bytes), and what
// protobuf writes must decode in lumo to the right fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kicad_commands.pb.h"
#include "kicad_ipc/api_codec.hpp"
#include "kicad_ipc/document_commands.hpp"
#include "standin_codec.hpp"

namespace {

using kiapi::common::commands::DocumentSpecifier;
using kicad_standin::Reply;

// Checks lumo's hand-written encoder and decoder against the protobuf library, in both directions.
// Requests go from encode_api_request through describe_request, and the record is compared with
// what was put in. Replies start as a script entry, become bytes in build_reply and come back
// through decode_api_reply and read_open_documents. The expected document bytes are those the
// library serialises itself, so a mistake shared by lumo's encoder and decoder cannot hide.
DocumentSpecifier schematic(const std::string& file_name) {
    DocumentSpecifier document;
    document.set_type(kiapi::common::commands::DOCUMENT_TYPE_SCHEMATIC);
    document.set_file_name(file_name);
    document.mutable_project()->set_name("amp");
    document.mutable_project()->set_path("/home/ann/amp");
    return document;
}

// The record of a GetOpenDocuments request, which selects the reply payload.
kicad_standin::RequestRecord open_documents_request() {
    return describe_request(encode_api_request("", get_open_documents_name, open_documents_body()));
}

}  // namespace

TEST(KicadIpcProtobuf, RequestsParseAndReencodeToTheSameBytes) {
    const std::string long_name = "/home/ann/" + std::string(150, 'd') + "/amp.kicad_sch";
    const std::string document = schematic(long_name).SerializeAsString();
    // The file name alone is 10 + 150 + 14 = 174 bytes. Protobuf needs two bytes for a length
    // above 127, and this guard fails if the name is ever cut down so far that one byte would do.
    ASSERT_GT(document.size(), 127u);
    struct Case {
        std::string token;
        std::string message_name;
        std::string body;
    };
    // The empty token and the 200-byte one are the edges of the token's length: nothing to write,
    // and a length that needs two bytes.
    const std::vector<Case> cases = {
        {"", get_open_documents_name, open_documents_body()},
        {std::string(200, 'k'), get_open_documents_name, open_documents_body()},
        {"tok-1", save_document_name, save_document_body(document)},
    };
    for (const Case& c : cases) {
        std::string bytes = encode_api_request(c.token, c.message_name, c.body);
        kicad_standin::RequestRecord record = describe_request(bytes);
        SCOPED_TRACE(c.message_name + " token of " + std::to_string(c.token.size()));
        ASSERT_TRUE(record.parsed());
        // Parsing alone is not enough: protobuf also accepts fields out of order and defaults
        // written out, which only a comparison after re-encoding shows.
        EXPECT_TRUE(record.canonical());
        // Holds for the empty token too, which must not look like a missing one.
        EXPECT_TRUE(record.has_token());
        EXPECT_EQ(record.token(), c.token);
        EXPECT_EQ(record.client_name(), "lumo");
        EXPECT_EQ(record.type_url(), "type.googleapis.com/" + c.message_name);
        EXPECT_TRUE(record.body_parsed());
        if (c.message_name == save_document_name) {
            EXPECT_EQ(record.document_hex(), to_hex(document));
            EXPECT_EQ(record.document_file_name(), long_name);
        } else {
            EXPECT_EQ(record.document_type(), 1);
        }
    }
}

TEST(KicadIpcProtobuf, RepliesBuiltByProtobufDecode) {
    Reply two_documents;
    two_documents.set_status(1);
    *two_documents.add_documents() = schematic("/p/amp.kicad_sch");
    *two_documents.add_documents() = schematic("/p/psu.kicad_sch");

    // The first document stays in the list but loses its name. The case below then expects the
    // first document's bytes together with the second one's name, /p/psu.kicad_sch.
    Reply first_nameless = two_documents;
    first_nameless.mutable_documents(0)->clear_file_name();

    Reply unhandled;
    unhandled.set_status(5);
    unhandled.set_error_text("no handler for SaveDocument");

    // 300 is 256 + 44, and the expected status is 44, the low eight bits. As a varint 300 takes
    // two bytes, so this also covers a status longer than one byte.
    Reply status_300 = two_documents;
    status_300.set_status(300);

    // A missing status decodes to -1, and the documents are still read.
    Reply no_status = two_documents;
    no_status.clear_status();

    // Three bytes are missing at the end. The status is still read as 1, but the cut message
    // yields neither a document nor a name.
    Reply truncated = two_documents;
    truncated.set_truncate_by(3);

    struct Case {
        const char* name;
        Reply reply;
        std::int32_t status;
        std::string kicad_error;
        std::string document;
        std::string file_name;
    };
    const std::string first = two_documents.documents(0).SerializeAsString();
    const std::vector<Case> cases = {
        {"two documents", two_documents, 1, "", first, "/p/amp.kicad_sch"},
        {"first without a name", first_nameless, 1, "",
         first_nameless.documents(0).SerializeAsString(), "/p/psu.kicad_sch"},
        {"status 5 with error text", unhandled, 5, "no handler for SaveDocument", "", ""},
        {"status 300", status_300, 44, "", first, "/p/amp.kicad_sch"},
        {"no status record", no_status, -1, "", first, "/p/amp.kicad_sch"},
        {"truncated inside the message", truncated, 1, "", "", ""},
    };
    for (const Case& c : cases) {
        ApiReply reply = decode_api_reply(build_reply(c.reply, open_documents_request()));
        OpenDocuments documents;
        read_open_documents(reply.payload, documents);
        EXPECT_EQ(reply.status, c.status) << c.name;
        EXPECT_EQ(reply.kicad_error, c.kicad_error) << c.name;
        EXPECT_EQ(documents.document, c.document) << c.name;
        EXPECT_EQ(documents.file_name, c.file_name) << c.name;
    }
}

// The forms a document takes: a sheet path or a library id in place of the
// file name, with the project beside it.
TEST(KicadIpcProtobuf, DocumentFormsBuiltByProtobufDecode) {
    DocumentSpecifier by_sheet;
    by_sheet.set_type(kiapi::common::commands::DOCUMENT_TYPE_SCHEMATIC);
    by_sheet.mutable_sheet_path()->add_path()->set_value("6a2f3c1e-root");
    by_sheet.mutable_project()->set_name("amp");
    by_sheet.mutable_project()->set_path("/home/ann/amp/");
    // Copies of by_sheet keep its type and project, so each variant differs only in what is set
    // after the copy.
    DocumentSpecifier by_library = by_sheet;
    by_library.mutable_lib_id()->set_library_nickname("Device");
    by_library.mutable_lib_id()->set_entry_name("R");
    DocumentSpecifier project_file = by_sheet;
    project_file.mutable_project()->set_path("/home/ann/amp/amp.kicad_pro");
    struct Case {
        const char* name;
        DocumentSpecifier document;
        std::string file_name;
        std::string project_path;
    };
    // The project path is expected exactly as sent: a trailing slash stays, and a path to the
    // .kicad_pro file is not cut back to its folder.
    const std::vector<Case> cases = {
        {"sheet path", by_sheet, "", "/home/ann/amp/"},
        {"library id", by_library, "", "/home/ann/amp/"},
        {"project file", project_file, "", "/home/ann/amp/amp.kicad_pro"},
        {"file name", schematic("/p/amp.kicad_sch"), "/p/amp.kicad_sch", "/home/ann/amp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reply listed;
        listed.set_status(1);
        *listed.add_documents() = c.document;
        ApiReply reply = decode_api_reply(build_reply(listed, open_documents_request()));
        OpenDocuments documents;
        read_open_documents(reply.payload, documents);
        EXPECT_EQ(documents.document, c.document.SerializeAsString());
        EXPECT_EQ(documents.file_name, c.file_name);
        EXPECT_EQ(documents.project_name, "amp");
        EXPECT_EQ(documents.project_path, c.project_path);
    }
}

TEST(KicadIpcProtobuf, OversizeReplyHasExactlyTheSizeAskedFor) {
    // 16777217 is one byte more than 16 MiB. A protobuf length of that order takes four bytes, one
    // near 200 at most two, and the total must come out exact in both cases.
    for (std::uint32_t size : {200u, 16777217u}) {
        Reply reply;
        reply.set_kind(Reply::OVERSIZE);
        reply.set_status(1);
        reply.set_size(size);
        std::string bytes = build_reply(reply, open_documents_request());
        EXPECT_EQ(bytes.size(), size);
        EXPECT_EQ(decode_api_reply(bytes).status, 1);
    }
}
