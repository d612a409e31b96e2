/*
 * Builds a request envelope from the inside out and takes a reply envelope apart level by level
 * through ProtoReader. Each nested message is finished in a string of its own first, because its
 * length is written ahead of its bytes. Field numbers that are not expected are passed over, and a
 * later payload or error text replaces an earlier one.
 */
#include "kicad_ipc/api_codec.hpp"

#include "kicad_ipc/proto_wire.hpp"

namespace {

void read_status_record(const std::string& record, ApiReply& reply) {
    ProtoReader reader(record);
    ProtoField field;
    while (reader.next_field(field)) {
        // The emptiness test guards value[0]. The cast keeps a code such as 200 from turning into
        // -56 where char is signed, so a code that was read never looks like the -1 of a missing
        // one.
        if (field.number == 1 && !field.value.empty()) {
            // The code's low 8 bits: the known codes are all below 256.
            reply.status = static_cast<unsigned char>(field.value[0]);
        } else if (field.number == 2) {
            reply.kicad_error = field.value;
        }
    }
}

// The type URL of the Any is passed over, so the caller has to know from its own command how to
// read the payload.
void read_message(const std::string& any, ApiReply& reply) {
    ProtoReader reader(any);
    ProtoField field;
    while (reader.next_field(field)) {
        if (field.number == 2) {
            reply.payload = field.value;
        }
    }
}

}  // namespace

std::string encode_api_request(const std::string& token, const std::string& message_name,
                               const std::string& body) {
    std::string any;
    append_bytes_field(any, 1, std::string(type_url_prefix) + message_name);
    append_bytes_field(any, 2, body);

    std::string header;
    append_bytes_field(header, 1, token);
    append_bytes_field(header, 2, api_client_name);

    std::string envelope;
    append_bytes_field(envelope, 1, header);
    append_bytes_field(envelope, 2, any);
    return envelope;
}

ApiReply decode_api_reply(const std::string& bytes) {
    ApiReply reply;
    ProtoReader reader(bytes);
    ProtoField field;
    while (reader.next_field(field)) {
        if (field.number == 2) {
            read_status_record(field.value, reply);
        } else if (field.number == 3) {
            read_message(field.value, reply);
        }
    }
    return reply;
}

// A reply of exactly 16,777,216 bytes still passes; one byte more is refused.
bool reply_is_plausible(const void* buffer, std::size_t size) {
    return buffer != nullptr && size != 0 && size <= max_reply_bytes;
}
