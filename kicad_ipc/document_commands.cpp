/*
 * Asks KiCad for the open schematic documents and has one of them saved, each through one
 * kicad_api_call exchange. The functions that build bodies, read payloads and write the report
 * need no socket; query_open_documents and save_document join them to the exchange. A document
 * entry is kept as raw bytes, so that what the query found can be sent back in the save without
 * being understood here.
 */
#include "kicad_ipc/document_commands.hpp"

#include "common/text.hpp"
#include "kicad_ipc/api_call.hpp"
#include "kicad_ipc/proto_wire.hpp"

namespace {

// Field numbers count within their own message: documents_field in the reply payload, 4 and 5 in
// one document entry, the last two inside that entry's project. That is why 1 stands for two
// different things.
constexpr std::uint32_t documents_field = 1;
constexpr std::uint32_t file_name_field = 4;
constexpr std::uint32_t project_field = 5;
constexpr std::uint32_t project_name_field = 1;
constexpr std::uint32_t project_path_field = 2;
constexpr std::uint32_t length_delimited = 2;
constexpr std::uint64_t schematic_document_type = 1;

// A project entry: its name and the path of its folder or file.
void read_project(const std::string& project, OpenDocuments& documents) {
    ProtoReader fields(project);
    ProtoField field;
    std::string name;
    std::string path;
    while (fields.next_field(field)) {
        if (field.wire_type != length_delimited) {
            continue;
        }
        if (field.number == project_name_field) {
            name = field.value;
        } else if (field.number == project_path_field) {
            path = field.value;
        }
    }
    // Name and path are gathered first because the fields may come in either order, and are stored
    // together or not at all. Without a path project_path stays empty, which lets a later entry
    // supply the project.
    if (!path.empty()) {
        documents.project_name = name;
        documents.project_path = path;
    }
}

}  // namespace

std::string open_documents_body() {
    std::string body;
    // A field's key is its number shifted left by 3, with the wire type in the low bits: 1 << 3 |
    // 0 is 8, so the whole body is the two bytes 08 01.
    append_varint(body, 1 << 3 | 0);  // field 1, varint: the document type
    append_varint(body, schematic_document_type);
    return body;
}

// Document, file name and project are each filled by the first entry that has them, so they can
// come from different entries: if only the second entry has a file name, `document` is still the
// first. Values already present are kept, so start from a fresh OpenDocuments.
void read_open_documents(const std::string& payload, OpenDocuments& documents) {
    ProtoReader entries(payload);
    ProtoField entry;
    while (entries.next_field(entry)) {
        if (entry.number != documents_field) {
            continue;
        }
        if (documents.document.empty()) {
            documents.document = entry.value;
        }
        ProtoReader fields(entry.value);
        ProtoField field;
        while (fields.next_field(field)) {
            if (field.number == file_name_field && documents.file_name.empty()) {
                documents.file_name = field.value;
            } else if (field.number == project_field && field.wire_type == length_delimited &&
                       documents.project_path.empty()) {
                read_project(field.value, documents);
            }
        }
    }
}

std::string save_document_body(const std::string& document) {
    std::string body;
    append_bytes_field(body, 1, document);
    return body;
}

void append_save_report(std::string& report, bool delivered, const ApiReply& reply,
                        const std::string& error) {
    // Without a delivered reply its status is only the default -1, so the transport error is
    // reported instead.
    if (!delivered) {
        report += "SaveDocument: transport error - " + error + "\n\n";
        return;
    }
    report += "SaveDocument: status=" + format_signed(reply.status);
    // Any other code appears as its bare number, -1 when the reply carried none.
    if (reply.status == 1) {
        report += "  (saved)";
    } else if (reply.status == 5) {
        report += "  (AS_UNHANDLED - eeschema has no handler)";
    }
    report += "\n";
    if (!reply.kicad_error.empty()) {
        report += "  " + reply.kicad_error + "\n";
    }
    report += "\n";
}

// True means only that a reply arrived: its status may still be a refusal and `document` may be
// empty, so check both. On false `documents` is unchanged.
bool query_open_documents(NngSocket socket, const std::string& token, OpenDocuments& documents,
                          std::string& error) {
    ApiReply reply;
    if (!kicad_api_call(socket, token, get_open_documents_name, open_documents_body(), reply,
                        error)) {
        return false;
    }
    documents.status = reply.status;
    read_open_documents(reply.payload, documents);
    return true;
}

void save_document(NngSocket socket, const std::string& token, const std::string& document,
                   std::string& report) {
    ApiReply reply;
    std::string error;
    bool delivered = kicad_api_call(socket, token, save_document_name, save_document_body(document),
                                    reply, error);
    append_save_report(report, delivered, reply, error);
}
