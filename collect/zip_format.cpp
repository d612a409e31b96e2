#include "collect/zip_format.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace {

constexpr std::uint16_t version_needed = 20;
constexpr std::uint16_t utf8_name_flag = 0x0800;
constexpr std::uint16_t dos_date_1980_01_01 = 0x0021;
constexpr std::uint64_t local_header_size = 30;
constexpr std::uint64_t central_header_size = 46;
constexpr std::uint64_t end_record_size = 22;

// Built on first use and kept for the life of the process. Row 0 is the
// byte-at-a-time table; row k gives the CRC of a byte followed by k zero
// bytes, so that eight bytes are folded in at once (slicing by eight).
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;
const CrcTables& crc_tables() {
    static const CrcTables tables = [] {
        CrcTables t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[0][i] = c;
        }
        for (std::uint32_t i = 0; i < 256; ++i) {
            for (std::size_t k = 1; k < 8; ++k)
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
        }
        return t;
    }();
    return tables;
}

void put16(std::string& out, std::uint64_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, std::uint64_t value) {
    put16(out, value & 0xFFFF);
    put16(out, (value >> 16) & 0xFFFF);
}

// The fields that local and central headers share, from "version needed" on
// through the extra field length.
void put_common_fields(std::string& out, std::uint16_t method, std::uint32_t crc,
                       std::uint64_t packed_size, std::uint64_t size, std::uint64_t name_length,
                       std::uint64_t extra_length) {
    put16(out, version_needed);
    put16(out, utf8_name_flag);
    put16(out, method);
    put16(out, 0);  // time 00:00:00
    put16(out, dos_date_1980_01_01);
    put32(out, crc);
    put32(out, packed_size);
    put32(out, size);
    put16(out, name_length);
    put16(out, extra_length);
}

bool is_plain_ascii(const std::string& name) {
    for (char c : name) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// Readers that take a name for the code page of MS-DOS (which the headers
// say made the archive), whatever bit 11 says, find the UTF-8 name again in
// this extra field: Info-ZIP's Unicode Path, version 1, with the CRC-32 of
// the name field it stands for. Plain ASCII names need none, and a name too
// long for the field's 16-bit length goes without it.
std::string unicode_path_field(const std::string& name) {
    constexpr std::uint64_t field_head = 4, field_fixed = 5;
    if (is_plain_ascii(name) || field_head + field_fixed + name.size() > 0xFFFF)
        return {};
    std::string field;
    put16(field, 0x7075);
    put16(field, field_fixed + name.size());
    field += '\x01';
    put32(field, crc32_of(name));
    field += name;
    return field;
}

// Makes room in the part written to for `length` more bytes: a part that
// would have to grow is closed instead, and the new one is made large enough.
void make_room_for(ZipArchive& zip, std::uint64_t length) {
    if (zip.bytes.size() + length <= zip.bytes.capacity())
        return;
    if (!zip.bytes.empty()) {
        zip.earlier_size += zip.bytes.size();
        zip.earlier.push_back(std::move(zip.bytes));
        zip.bytes = std::string();
    }
    zip.bytes.reserve(static_cast<std::size_t>(std::max<std::uint64_t>(length, zip_part_size)));
}

}  // namespace

std::uint64_t zip_size(const ZipArchive& zip) {
    return zip.earlier_size + zip.bytes.size();
}

std::vector<std::string_view> zip_parts(const ZipArchive& zip) {
    std::vector<std::string_view> parts(zip.earlier.begin(), zip.earlier.end());
    parts.push_back(zip.bytes);
    return parts;
}

std::uint32_t crc32_of(std::string_view bytes) {
    const CrcTables& t = crc_tables();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    std::uint32_t crc = 0xFFFFFFFFu;
    // Bytes are combined one by one, so the result does not depend on the
    // machine's byte order or on alignment.
    for (; n >= 8; p += 8, n -= 8) {
        const std::uint32_t low = crc ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                         std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
        crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^
              t[4][low >> 24] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    for (; n > 0; ++p, --n)
        crc = (crc >> 8) ^ t[0][(crc ^ *p) & 0xFF];
    return ~crc;
}

bool zip_add_entry(ZipArchive& zip, const std::string& name, std::uint32_t crc, std::uint64_t size,
                   std::uint16_t method, std::string_view data) {
    const std::string extra = unicode_path_field(name);
    const std::uint64_t local_length = local_header_size + name.size() + extra.size() + data.size();
    std::uint64_t finished_length = zip_size(zip) + local_header_size + name.size() + extra.size() +
                                    data.size() + zip.central.size() + central_header_size +
                                    name.size() + extra.size() + end_record_size;
    if (zip.entries + 1 > zip_max_entries || name.size() > zip_max_name_length ||
        size > zip_max_size || finished_length > zip_max_size) {
        return false;
    }
    std::uint64_t offset = zip_size(zip);

    make_room_for(zip, local_length);
    put32(zip.bytes, 0x04034B50);
    put_common_fields(zip.bytes, method, crc, data.size(), size, name.size(), extra.size());
    zip.bytes += name;
    zip.bytes += extra;
    zip.bytes += data;

    put32(zip.central, 0x02014B50);
    put16(zip.central, 20);  // made by: version 2.0, attributes of MS-DOS (0)
    put_common_fields(zip.central, method, crc, data.size(), size, name.size(), extra.size());
    put16(zip.central, 0);  // comment length
    put16(zip.central, 0);  // disk number start
    put16(zip.central, 0);  // internal attributes
    put32(zip.central, 0);  // external attributes
    put32(zip.central, offset);
    zip.central += name;
    zip.central += extra;

    ++zip.entries;
    return true;
}

void zip_finish(ZipArchive& zip) {
    std::uint64_t central_offset = zip_size(zip);
    make_room_for(zip, zip.central.size() + end_record_size);
    zip.bytes += zip.central;
    put32(zip.bytes, 0x06054B50);
    put16(zip.bytes, 0);  // this disk
    put16(zip.bytes, 0);  // disk of the central directory
    put16(zip.bytes, zip.entries);
    put16(zip.bytes, zip.entries);
    put32(zip.bytes, zip.central.size());
    put32(zip.bytes, central_offset);
    put16(zip.bytes, 0);  // comment length
    zip.central.clear();
}
