/*
 * Encodes and decodes fields as a key, which packs number and wire type, followed by the value.
 * The reader moves `pos` towards `end` and checks what is left before each step, so truncated
 * input ends the walk instead of being read past.
 */
#include "kicad_ipc/proto_wire.hpp"

namespace {

// Ten bytes carry 64 bits; an eleventh would have to start past bit 63.
bool read_varint(const char*& pos, const char* end, std::uint64_t& value) {
    value = 0;
    for (unsigned shift = 0; shift <= 63; shift += 7) {
        if (pos == end) {
            return false;
        }
        auto byte = static_cast<unsigned char>(*pos++);
        // Groups arrive lowest first: AC 02 gives 0x2C, then 2 << 7, together 300.
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

void append_varint(std::string& out, std::uint64_t value) {
    // The top bit marks that more bytes follow. Zero skips the loop and is still written as one
    // byte.
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

void append_bytes_field(std::string& out, std::uint32_t field_number, std::string_view bytes) {
    // Field 2 gives the key 2 << 3 | 2 = 0x12.
    append_varint(out, static_cast<std::uint64_t>(field_number) << 3 | 2);
    append_varint(out, bytes.size());
    out.append(bytes);
}

bool ProtoReader::next_field(ProtoField& field) {
    std::uint32_t& field_number = field.number;
    std::uint32_t& wire_type = field.wire_type;
    std::string& value = field.value;
    std::uint64_t key = 0;
    if (!read_varint(pos, end, key)) {
        return false;
    }
    field_number = static_cast<std::uint32_t>(key >> 3);
    wire_type = static_cast<std::uint32_t>(key & 7);
    // `field` has been partly overwritten by now, so callers should use it just after a true
    // result.
    if (field_number == 0) {
        return false;
    }
    auto left = static_cast<std::uint64_t>(end - pos);
    switch (wire_type) {
        case 0: {
            std::uint64_t number = 0;
            if (!read_varint(pos, end, number)) {
                return false;
            }
            // 261 comes out as the byte 5. Zero yields one zero byte, not an empty string, which
            // tells it from a skipped fixed-width field.
            value.assign(1, static_cast<char>(number & 0xFF));
            return true;
        }
        case 2: {
            std::uint64_t length = 0;
            if (!read_varint(pos, end, length)) {
                return false;
            }
            // Counted again because reading the length moved `pos`. The comparison is made in 64
            // bits before the length is narrowed or added to the pointer, so a huge length cannot
            // carry `pos` beyond `end`.
            left = static_cast<std::uint64_t>(end - pos);
            if (length > left) {
                return false;
            }
            value.assign(pos, static_cast<std::size_t>(length));
            pos += length;
            return true;
        }
        case 1:
        case 5: {
            std::uint64_t width = wire_type == 1 ? 8 : 4;
            if (left < width) {
                return false;
            }
            pos += width;
            value.clear();
            return true;
        }
        default:
            // The size of such a field is unknown here, so there is no way to step over it to the
            // next.
            return false;
    }
}
