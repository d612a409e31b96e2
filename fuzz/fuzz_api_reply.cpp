// KiCad's replies: the field reader over raw bytes, the envelope decode and
// the GetOpenDocuments walk; and, from the same input, replies and requests
// built field by field that must decode to what went in.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.hpp"
#include "kicad_ipc/api_codec.hpp"
#include "kicad_ipc/document_commands.hpp"
#include "kicad_ipc/proto_wire.hpp"

using fuzz::require;

namespace {

// The cursor only moves forward, never past the end, and a length-delimited
// value is exactly the bytes just passed.
void walk_fields(std::string_view bytes) {
    ProtoReader reader(bytes);
    const char* const end = bytes.data() + bytes.size();
    ProtoField field;
    const std::uint32_t& number = field.number;
    const std::uint32_t& wire_type = field.wire_type;
    const std::string& value = field.value;
    const char* before = reader.pos;
    while (reader.next_field(field)) {
        require(reader.pos > before && reader.pos <= end, "a field moves the cursor forward");
        require(number != 0, "field number 0 is refused");
        switch (wire_type) {
            case 0:
                require(value.size() == 1, "a varint yields its low byte");
                break;
            case 1:
            case 5:
                require(value.empty(), "fixed-width values yield nothing");
                break;
            case 2:
                require(value.size() <= static_cast<std::size_t>(reader.pos - before) &&
                            std::string_view(reader.pos - value.size(), value.size()) == value,
                        "a length-delimited value is the bytes just read");
                break;
            default:
                require(false, "only wire types 0, 1, 2 and 5 are read");
        }
        before = reader.pos;
    }
    require(reader.pos >= before && reader.pos <= end, "a failed read stays inside the input");
}

bool within(const std::string& part, const std::string& whole) {
    return part.empty() || whole.find(part) != std::string::npos;
}

void check_raw_reply(const std::string& bytes) {
    walk_fields(bytes);
    const ApiReply reply = decode_api_reply(bytes);
    require(reply.status >= -1 && reply.status <= 255, "status is -1 or one byte");
    // A varint where bytes were expected comes out as its low byte.
    require(reply.payload.size() == 1 || within(reply.payload, bytes),
            "the payload is bytes of the reply");
    require(reply.kicad_error.size() == 1 || within(reply.kicad_error, bytes),
            "the error text is bytes of the reply");
    walk_fields(reply.payload);

    for (const std::string* payload : {&reply.payload, &bytes}) {
        OpenDocuments documents;
        read_open_documents(*payload, documents);
        require(documents.status == -1, "the walk leaves the status alone");
        // A varint entry is held as its low byte, as the field reader yields it.
        require(documents.document.size() == 1 || within(documents.document, *payload),
                "the document is bytes of the payload");
        require(documents.file_name.size() == 1 || within(documents.file_name, *payload),
                "the file name is bytes of the payload");
        if (!documents.document.empty()) {
            // The save request carries the held document unchanged.
            const std::string body = save_document_body(documents.document);
            ProtoReader save(body);
            ProtoField field;
            require(save.next_field(field) && field.number == 1 && field.wire_type == 2 &&
                        field.value == documents.document,
                    "the save body holds the document as field 1");
            require(save.pos == save.end, "the save body holds nothing else");
        }
    }
}

// A reply written field by field: unknown fields around the status record
// and the Any are skipped, and the last status and payload stand.
void check_built_reply(FuzzedDataProvider& in) {
    std::string reply;
    int expected_status = -1;
    std::string expected_error, expected_payload;
    const int fields = in.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < fields; ++i) {
        switch (in.ConsumeIntegralInRange(0, 3)) {
            case 0: {  // status record
                const std::uint64_t code = in.ConsumeIntegral<std::uint64_t>();
                std::string text = in.ConsumeRandomLengthString(40);
                std::string record;
                append_varint(record, 1 << 3 | 0);
                append_varint(record, code);
                append_bytes_field(record, 2, text);
                append_bytes_field(reply, 2, record);
                expected_status = static_cast<int>(code & 0xFF);
                expected_error = text;
                break;
            }
            case 1: {  // Any with a type URL and a payload
                std::string payload = in.ConsumeRandomLengthString(60);
                std::string any;
                append_bytes_field(any, 1, "type.googleapis.com/kiapi.x");
                append_bytes_field(any, 2, payload);
                append_bytes_field(reply, 3, any);
                expected_payload = payload;
                break;
            }
            case 2: {  // the header and unknown length-delimited fields
                const std::uint32_t number = in.ConsumeIntegralInRange<std::uint32_t>(4, 1000);
                append_bytes_field(reply, in.ConsumeBool() ? 1 : number,
                                   in.ConsumeRandomLengthString(30));
                break;
            }
            default: {  // unknown varint and fixed-width fields
                const std::uint32_t number = in.ConsumeIntegralInRange<std::uint32_t>(4, 1000);
                const std::uint32_t type = in.PickValueInArray<std::uint32_t>({0, 1, 5});
                append_varint(reply, std::uint64_t{number} << 3 | type);
                if (type == 0)
                    append_varint(reply, in.ConsumeIntegral<std::uint64_t>());
                else
                    reply.append(type == 1 ? 8 : 4, 'x');
                break;
            }
        }
    }
    ApiReply decoded = decode_api_reply(reply);
    require(decoded.status == expected_status, "the last status record's code stands");
    require(decoded.kicad_error == expected_error, "the last status record's text stands");
    require(decoded.payload == expected_payload, "the last Any's payload stands");
}

// The request envelope reads back as header (token, "lumo") and Any (type
// URL, body), whatever the lengths.
void check_request(FuzzedDataProvider& in) {
    const std::string token = in.ConsumeRandomLengthString(300);
    const std::string name = in.ConsumeRandomLengthString(80);
    const std::string body = in.ConsumeRandomLengthString(300);
    const std::string envelope = encode_api_request(token, name, body);

    auto field = [](ProtoReader& reader, std::uint32_t want) {
        ProtoField field;
        require(reader.next_field(field) && field.number == want && field.wire_type == 2,
                "request fields come in order, length-delimited");
        return field.value;
    };
    ProtoReader outer(envelope);
    std::string header = field(outer, 1);
    std::string any = field(outer, 2);
    require(outer.pos == outer.end, "the envelope holds two fields");
    ProtoReader h(header);
    require(field(h, 1) == token, "the header carries the token");
    require(field(h, 2) == "lumo", "the header carries the client name");
    require(h.pos == h.end, "the header holds two fields");
    ProtoReader a(any);
    require(field(a, 1) == std::string("type.googleapis.com/") + name, "the type URL");
    require(field(a, 2) == body, "the Any carries the body");
    require(a.pos == a.end, "the Any holds two fields");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    check_raw_reply(bytes);
    FuzzedDataProvider built(data, size);
    check_built_reply(built);
    FuzzedDataProvider request(data, size);
    check_request(request);
    return 0;
}
