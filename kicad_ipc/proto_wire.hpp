// The subset of the Protocol Buffers wire format this client writes and reads.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Appends `value` as a varint: 7 bits a byte, least significant group first.
void append_varint(std::string& out, std::uint64_t value);

// Appends a length-delimited field (wire type 2): key, byte count, bytes.
void append_bytes_field(std::string& out, std::uint32_t field_number, std::string_view bytes);

// One field as the reader yields it.
struct ProtoField {
    std::uint32_t number = 0;
    std::uint32_t wire_type = 0;  // 0 varint, 1 64-bit, 2 length-delimited, 5 32-bit
    std::string value;
};

// A cursor over encoded fields. It does not copy the input, which must
// outlive the reader.
struct ProtoReader {
    const char* pos = nullptr;
    const char* end = nullptr;

    explicit ProtoReader(std::string_view bytes)
        : pos(bytes.data()), end(bytes.data() + bytes.size()) {}

    // Reads one field. A varint's value is one byte holding its low 8 bits; a
    // length-delimited value is its bytes; 64- and 32-bit values are skipped
    // and yield "". False when no further field can be read: truncated input,
    // field number 0, a group or an unknown wire type. The cursor then stays
    // where reading stopped.
    bool next_field(ProtoField& field);
};
