/*
 * Checks protobuf encoding and decoding for KiCad's IPC messages against bytes written out by hand
 * in hex. Requests must match byte for byte. Replies are tested at two levels: the field reader
 * alone, then the decoder that picks status, error text and payload out of nested records. Damaged
 * input is expected to keep what was read before the damage.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kicad_ipc/api_codec.hpp"
#include "kicad_ipc/document_commands.hpp"
#include "kicad_ipc/proto_wire.hpp"

namespace {

// "0a 08 ff" -> the three bytes.
std::string hex(const std::string& text) {
    // Digits pair up across spaces, a lone last digit is dropped, and std::stoi throws on a pair
    // that does not start like a number.
    std::string out;
    std::string digits;
    for (char c : text) {
        if (c == ' ') {
            continue;
        }
        digits.push_back(c);
        if (digits.size() == 2) {
            out.push_back(static_cast<char>(std::stoi(digits, nullptr, 16)));
            digits.clear();
        }
    }
    return out;
}

// Its 58 characters are the 3a length byte in the expected requests, so a change here changes that
// byte and the 40 around it.
const std::string get_open_documents_url =
    "type.googleapis.com/kiapi.common.commands.GetOpenDocuments";

}  // namespace

TEST(KicadIpcRequest, GetOpenDocumentsWithEmptyTokenIsTheWorkedExample) {
    std::string expected = hex("0a 08 0a 00 12 04 6c 75 6d 6f 12 40 0a 3a") +
                           get_open_documents_url + hex("12 02 08 01");
    // Header 2 + 8 bytes, then message 2 + 64, where 64 is 2 + 58 for the URL and 4 for the body.
    ASSERT_EQ(expected.size(), 76u);
    EXPECT_EQ(encode_api_request("", get_open_documents_name, open_documents_body()), expected);
}

TEST(KicadIpcRequest, LongTokenGetsTwoByteLengthsInHeaderAndEnvelope) {
    // A length past 127 takes two bytes: 200 is 72 + 1 * 128, so 72 with the high bit set gives
    // c8, then 01.
    std::string token(200, 't');
    // Header: 3 + 200 + 6 = 209 bytes, so the envelope's length is 0xD1 0x01.
    std::string expected = hex("0a d1 01 0a c8 01") + token + hex("12 04 6c 75 6d 6f 12 40 0a 3a") +
                           get_open_documents_url + hex("12 02 08 01");
    EXPECT_EQ(encode_api_request(token, get_open_documents_name, open_documents_body()), expected);
}

TEST(KicadIpcRequest, VarintsUseSevenBitGroupsLowFirst) {
    struct Case {
        std::uint64_t value;
        std::string bytes;
    };
    // 300 is 44 + 2 * 128, hence ac 02. The largest value has 64 bits, nine groups of seven and
    // one bit more, so its tenth byte is 01.
    const std::vector<Case> cases = {
        {0, hex("00")},           {127, hex("7f")},
        {128, hex("80 01")},      {300, hex("ac 02")},
        {16384, hex("80 80 01")}, {UINT64_MAX, hex("ff ff ff ff ff ff ff ff ff 01")},
    };
    for (const Case& c : cases) {
        // The leading x shows that the varint is appended and earlier content stays.
        std::string out = "x";
        append_varint(out, c.value);
        EXPECT_EQ(out, "x" + c.bytes) << c.value;
    }
}

TEST(KicadIpcRequest, SaveBodyCarriesDocumentUnchangedWithTwoByteLengthPast127) {
    // 5 + 128 = 133 bytes, and 133 is 5 + 1 * 128, which gives the length 85 01.
    std::string document = hex("08 01 22 80 01") + std::string(128, 'n');
    ASSERT_GT(document.size(), 127u);
    EXPECT_EQ(save_document_body(document), hex("0a 85 01") + document);
    EXPECT_EQ(save_document_body(hex("08 01")), hex("0a 02 08 01"));
}

namespace {

struct Field {
    std::uint32_t number;
    std::uint32_t wire_type;
    // Holds the low byte of a varint or the bytes of a length-delimited field; it is empty for
    // fixed 64 and 32.
    std::string value;
    bool operator==(const Field&) const = default;
};

// Every field the reader yields until it stops.
std::vector<Field> read_all(const std::string& bytes) {
    std::vector<Field> fields;
    ProtoReader reader(bytes);
    // One ProtoField is refilled by each call, so its content is stored as a Field before the
    // next.
    ProtoField f;
    while (reader.next_field(f)) {
        fields.push_back({f.number, f.wire_type, f.value});
    }
    return fields;
}

}  // namespace

TEST(KicadIpcReader, ReadsFieldsUntilTheFirstUnreadableOne) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<Field> fields;
    };
    // A key is the field number times 8 plus the wire type: 08 is field 1 as varint, 12 is field 2
    // with a length. The varint ac 02 is 300, or 0x12c, so 2c remains.
    const std::vector<Case> cases = {
        {"varint value is its low byte", hex("08 ac 02 12 01 61"), {{1, 0, "\x2c"}, {2, 2, "a"}}},
        {"fixed 64 and 32 are skipped with empty values",
         hex("09 01 02 03 04 05 06 07 08 15 01 02 03 04 18 05"),
         {{1, 1, ""}, {2, 5, ""}, {3, 0, "\x05"}}},
        {"ten-byte key is accepted", hex("88 80 80 80 80 80 80 80 80 00 07"), {{1, 0, "\x07"}}},
        {"eleven-byte key fails", hex("88 80 80 80 80 80 80 80 80 80 00 07"), {}},
        {"key cut off", hex("08 01 80"), {{1, 0, "\x01"}}},
        {"length beyond the end", hex("08 01 0a 05 61 62"), {{1, 0, "\x01"}}},
        {"field number zero", hex("02 00 08 01"), {}},
        {"group start ends reading", hex("08 01 0b 08 02"), {{1, 0, "\x01"}}},
        {"group end", hex("0c"), {}},
        {"wire type 6", hex("0e"), {}},
        {"wire type 7", hex("0f"), {}},
        {"short fixed 64", hex("09 01 02 03"), {}},
        {"short fixed 32", hex("0d 01 02 03"), {}},
        {"empty input", "", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_all(c.bytes), c.fields) << c.name;
    }
}

TEST(KicadIpcReply, DecodesStatusErrorAndPayloadAsFarAsReadable) {
    struct Case {
        const char* name;
        std::string bytes;
        std::int32_t status;
        std::string kicad_error;
        std::string payload;
    };
    // Outer field 2 is the status record, with the status in inner field 1 and the error text in
    // 2; the payload is inner field 2 of outer field 3. A status of -1 means none was read. A bad
    // field inside a record ends that record only, since its length tells where the next one
    // starts.
    const std::vector<Case> cases = {
        {"status record only", hex("12 02 08 01"), 1, "", ""},
        {"status varint 300 keeps its low byte", hex("12 03 08 ac 02"), 44, "", ""},
        {"no bytes at all", "", -1, "", ""},
        {"header skipped, error text and payload read",
         hex("0a 02 0a 00 12 07 08 05 12 03 62 61 64 1a 0a 0a 02 74 75 12 01 61 12 01 62"), 5,
         "bad", "b"},
        {"truncated inside field 3 keeps the status", hex("12 02 08 01 1a 06 12 04 61 62"), 1, "",
         ""},
        {"group ends the reading", hex("12 02 08 05 0b 12 02 08 01"), 5, "", ""},
        {"later status replaces earlier", hex("12 02 08 03 12 02 08 01"), 1, "", ""},
        {"bad inner field abandons only the status record",
         hex("12 05 08 02 00 12 00 1a 04 12 02 70 71"), 2, "", "pq"},
        {"empty status value leaves no status", hex("12 02 0a 00"), -1, "", ""},
        {"unknown outer fields skipped", hex("20 07 2a 01 78 12 02 08 01"), 1, "", ""},
        {"garbage", hex("ff ff ff ff"), -1, "", ""},
    };
    for (const Case& c : cases) {
        ApiReply reply = decode_api_reply(c.bytes);
        EXPECT_EQ(reply.status, c.status) << c.name;
        EXPECT_EQ(reply.kicad_error, c.kicad_error) << c.name;
        EXPECT_EQ(reply.payload, c.payload) << c.name;
    }
}

TEST(KicadIpcReply, PlausibleRepliesAreNonEmptyAndAtMost16MiB) {
    char byte = 0;
    // The size is valid here, so only the null pointer can cause the refusal.
    EXPECT_FALSE(reply_is_plausible(nullptr, 10));
    EXPECT_FALSE(reply_is_plausible(&byte, 0));
    EXPECT_TRUE(reply_is_plausible(&byte, 1));
    // Only the size is judged; the buffer is never read.
    EXPECT_TRUE(reply_is_plausible(&byte, 16777216));
    // 16 * 1024 * 1024 is 16777216, the last size accepted; one byte more is refused.
    EXPECT_FALSE(reply_is_plausible(&byte, 16777217));
}
