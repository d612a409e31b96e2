#include "kicad_ipc/api_codec.hpp"

#include "kicad_ipc/proto_wire.hpp"

namespace {

void read_status_record(const std::string& record, ApiReply& reply) {
    ProtoReader reader(record);
    std::uint32_t number = 0;
    std::uint32_t wire_type = 0;
    std::string value;
    while (reader.next_field(number, wire_type, value)) {
        if (number == 1 && !value.empty()) {
            // The code's low 8 bits: the known codes are all below 256.
            reply.status = static_cast<unsigned char>(value[0]);
        } else if (number == 2) {
            reply.error_text = value;
        }
    }
}

void read_message(const std::string& any, ApiReply& reply) {
    ProtoReader reader(any);
    std::uint32_t number = 0;
    std::uint32_t wire_type = 0;
    std::string value;
    while (reader.next_field(number, wire_type, value)) {
        if (number == 2) {
            reply.payload = value;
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
    std::uint32_t number = 0;
    std::uint32_t wire_type = 0;
    std::string value;
    while (reader.next_field(number, wire_type, value)) {
        if (number == 2) {
            read_status_record(value, reply);
        } else if (number == 3) {
            read_message(value, reply);
        }
    }
    return reply;
}

bool reply_is_plausible(const void* buffer, std::size_t size) {
    return buffer != nullptr && size != 0 && size <= max_reply_bytes;
}
