/*
 * Turns request bytes into a record for the test log and a scripted reply into the bytes to send
 * back. The two halves meet in the record: describe_request notes the command's type URL, and
 * build_reply reads it to choose the payload, so a request has to be described before it can be
 * answered. Where exact bytes matter they are taken from the wire and kept as hex instead of being
 * serialised again. Nothing is held between calls.
 */
#include "standin_codec.hpp"

#include <google/protobuf/empty.pb.h>

#include <algorithm>

#include "kicad_commands.pb.h"
#include "kicad_envelope.pb.h"

namespace {

const char* const open_documents_url = "type.googleapis.com/kiapi.common.commands.GetOpenDocuments";
const char* const save_document_url = "type.googleapis.com/kiapi.common.commands.SaveDocument";

// The first length-delimited field 1 of `body` exactly as it was sent.
std::string raw_first_field(const std::string& body) {
    // Parsing into Opaque leaves field 1 among the unknown fields, where protobuf keeps its
    // content untouched. Going through the typed document and serialising it again could change
    // the bytes.
    kicad_standin::Opaque opaque;
    if (!opaque.ParseFromString(body)) {
        return "";
    }
    const google::protobuf::UnknownFieldSet& fields =
        opaque.GetReflection()->GetUnknownFields(opaque);
    for (int i = 0; i < fields.field_count(); ++i) {
        const google::protobuf::UnknownField& field = fields.field(i);
        if (field.number() == 1 &&
            field.type() == google::protobuf::UnknownField::TYPE_LENGTH_DELIMITED) {
            return field.length_delimited();
        }
    }
    return "";
}

// The number of bytes a varint takes at seven bits each: 127 needs one, 128 and 300 need two.
std::size_t varint_size(std::size_t value) {
    std::size_t n = 1;
    while (value >= 0x80) {
        value >>= 7;
        ++n;
    }
    return n;
}

// Appends an unknown field 15 so that `bytes` grows to exactly `target`.
void append_padding(std::string& bytes, std::size_t target) {
    // The filler depends on the size of its length prefix and the prefix on the filler, so each
    // prefix size is tried. From 50 bytes to 200, one byte would leave 148, which needs two; two
    // bytes leave 147, which fits: 50 + 1 + 2 + 147.
    for (std::size_t length_bytes = 1; length_bytes <= 5; ++length_bytes) {
        // Keeps the subtraction below from wrapping around; a target without room for the field
        // leaves `bytes` as it was.
        if (target < bytes.size() + 1 + length_bytes) {
            return;
        }
        std::size_t filler = target - bytes.size() - 1 - length_bytes;
        if (varint_size(filler) != length_bytes) {
            continue;
        }
        // Field number 15 with wire type 2 (length-delimited) gives 0x7A. It is the highest field
        // number whose tag still fits in the one byte counted above.
        bytes.push_back(static_cast<char>(15 << 3 | 2));
        // Writes the length with its low seven bits first and the top bit set on all but the last
        // byte: 147 becomes 0x93 0x01.
        for (std::size_t v = filler;; v >>= 7) {
            if (v < 0x80) {
                bytes.push_back(static_cast<char>(v));
                break;
            }
            bytes.push_back(static_cast<char>((v & 0x7F) | 0x80));
        }
        bytes.append(filler, 'p');
        return;
    }
}

}  // namespace

std::string to_hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char byte : bytes) {
        // A negative char would give a negative index after the shift.
        const auto c = static_cast<unsigned char>(byte);
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Size and hex are stored before parsing, so a request that protobuf rejects still leaves a
// record, with the fields after them at their defaults.
kicad_standin::RequestRecord describe_request(const std::string& bytes) {
    kicad_standin::RequestRecord record;
    record.set_size(static_cast<std::uint32_t>(bytes.size()));
    record.set_request_hex(to_hex(bytes));

    kiapi::common::ApiRequest request;
    if (!request.ParseFromString(bytes)) {
        return record;
    }
    record.set_parsed(true);
    record.set_canonical(request.SerializeAsString() == bytes);
    record.set_has_token(request.header().has_kicad_token());
    record.set_token(request.header().kicad_token());
    record.set_has_client_name(request.header().has_client_name());
    record.set_client_name(request.header().client_name());
    record.set_type_url(request.message().type_url());
    record.set_body_hex(to_hex(request.message().value()));

    // The type URL decides how the body is read; for other commands the record has the body's hex
    // but no decoded fields.
    if (request.message().type_url() == open_documents_url) {
        kiapi::common::commands::GetOpenDocuments command;
        record.set_body_parsed(request.message().UnpackTo(&command));
        record.set_document_type(command.type());
    } else if (request.message().type_url() == save_document_url) {
        kiapi::common::commands::SaveDocument command;
        record.set_body_parsed(request.message().UnpackTo(&command));
        record.set_document_hex(to_hex(raw_first_field(request.message().value())));
        record.set_document_file_name(command.document().file_name());
    }
    return record;
}

// Builds the envelope, then pads it, then cuts it; truncation therefore counts from the end of the
// padded bytes.
std::string build_reply(const kicad_standin::Reply& reply,
                        const kicad_standin::RequestRecord& request) {
    kiapi::common::ApiResponse response;
    response.mutable_header()->set_kicad_token("standin-session");
    if (reply.has_status()) {
        response.mutable_status()->set_code(reply.status());
        response.mutable_status()->set_error_message(reply.error_text());
    }
    if (!reply.omit_message()) {
        // A list request gets the list payload even with no documents, and scripted documents are
        // sent whatever was asked. Otherwise the payload is Empty.
        if (request.type_url() == open_documents_url || reply.documents_size() > 0) {
            kiapi::common::commands::GetOpenDocumentsResponse documents;
            *documents.mutable_documents() = reply.documents();
            response.mutable_message()->PackFrom(documents);
        } else {
            response.mutable_message()->PackFrom(google::protobuf::Empty());
        }
    }
    std::string bytes = response.SerializeAsString();

    if (reply.kind() == kicad_standin::Reply::OVERSIZE) {
        append_padding(bytes, reply.size());
    }
    // Limited to the length at hand, so cutting more than there is gives an empty reply and not a
    // wrapped size.
    std::size_t cut = std::min<std::size_t>(reply.truncate_by(), bytes.size());
    bytes.resize(bytes.size() - cut);
    return bytes;
}
