/*
 * Fixes how a lenient scanner pulls strings out of JSON text without parsing its structure. The
 * two lookup functions search for the quoted key, then take the next string literal, or the
 * literals between the next '[' and a ']'. json_read_string decodes a single literal and moves a
 * position past it, and the lookups must agree with it. One table covers lookup, escapes and
 * arrays, a second the returned position, and the last test cuts one dense text at every length.
 * Malformed text yields a partial result instead of an error.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/json_reader.hpp"

using namespace std::string_literals;

namespace {

// Selects the lookup function a row is run through, so that both share one table.
enum class Op { value, array };

struct ScanCase {
    const char* name;
    Op op;
    std::string text;
    std::string key;
    std::vector<std::string> expected;  // one element for Op::value
};

// The rows are built on the first call and live until the program ends, so the returned reference
// stays valid. Raw literals show backslashes just as the scanner sees them. Expected values with a
// zero byte carry the s suffix, because a plain literal would be cut off there.
const std::vector<ScanCase>& scan_cases() {
    static const std::vector<ScanCase> cases = {
        // Key matching: the quotes belong to the pattern, the first occurrence wins.
        {"key that only ends another key", Op::value, R"({"xlang":"de"})", "lang", {""}},
        {"second key", Op::value, R"({"a":"x","email":"y"})", "email", {"y"}},
        {"absent key", Op::value, R"({"a":"x","email":"y"})", "lang", {""}},
        {"case-sensitive key", Op::value, R"({"Email":"y"})", "email", {""}},
        {"number value takes the next literal", Op::value, R"({"n":5,"s":"t"})", "n", {"s"}},
        {"true value, nothing after", Op::value, R"({"n":true})", "n", {""}},
        {"null value, nothing after", Op::value, R"({"n":null})", "n", {""}},
        {"name first seen as a value",
         Op::value,
         R"({"a":"email","email":"y"})",
         "email",
         {"email"}},
        {"key in a nested object", Op::value, R"({"o":{"k":"deep"},"k":"top"})", "k", {"deep"}},
        {"pattern ends the text", Op::value, R"({"k")", "k", {""}},
        {"text shorter than the pattern", Op::value, R"("k)", "k", {""}},
        {"no quote after the key", Op::value, R"({"k":1})", "k", {""}},
        {"byte-order mark kept, key still found",
         Op::value,
         "\xEF\xBB\xBF{\"k\":\"v\"}",
         "k",
         {"v"}},

        // Escapes.
        {"short escapes", Op::value, R"({"k":"\"\\\/\b\f\n\r\t"})", "k", {"\"\\/\b\f\n\r\t"}},
        {"unknown escape gives the byte", Op::value, R"({"k":"\x\q"})", "k", {"xq"}},
        {"\\u00e9", Op::value, R"({"k":"\u00e9"})", "k", {"\xC3\xA9"}},
        {"upper-case hex", Op::value, R"({"k":"\u00C9"})", "k", {"\xC3\x89"}},
        {"\\u0000 gives a zero byte", Op::value, R"({"k":"a\u0000b"})", "k", {"a\0b"s}},
        {"UTF-8 length boundaries",
         Op::value,
         R"({"k":"\u007f\u0080\u07ff\u0800\uffff"})",
         "k",
         {"\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"}},
        {"surrogate pair", Op::value, R"({"k":"\ud83d\ude00"})", "k", {"\xF0\x9F\x98\x80"}},
        {"highest surrogate pair", Op::value, R"({"k":"\uDBFF\uDFFF"})", "k", {"\xF4\x8F\xBF\xBF"}},
        // A surrogate that pairs with nothing is U+FFFD; what follows it is
        // read on its own.
        {"lone high surrogate", Op::value, R"({"k":"\ud83dx"})", "k", {"\xEF\xBF\xBDx"}},
        {"lone low surrogate", Op::value, R"({"k":"\ude00"})", "k", {"\xEF\xBF\xBD"}},
        {"high surrogate before another escape",
         Op::value,
         R"({"k":"\ud83d\n"})",
         "k",
         {"\xEF\xBF\xBD\n"}},
        {"high surrogate before a \\u that is no low surrogate",
         Op::value,
         R"({"k":"\uD800\u0041"})",
         "k",
         {"\xEF\xBF\xBD\x41"}},
        {"high surrogate before a pair",
         Op::value,
         R"({"k":"\udbff\ud83d\ude00"})",
         "k",
         {"\xEF\xBF\xBD\xF0\x9F\x98\x80"}},
        {"two high surrogates",
         Op::value,
         R"({"k":"\ud800\ud800"})",
         "k",
         {"\xEF\xBF\xBD\xEF\xBF\xBD"}},
        {"low surrogate before a high one",
         Op::value,
         R"({"k":"\udc00\ud800"})",
         "k",
         {"\xEF\xBF\xBD\xEF\xBF\xBD"}},
        {"two hex digits then two other bytes",
         Op::value,
         R"({"k":"\u41zz"})",
         "k",
         {"\xE4\x84\x80"}},
        {"\\u swallows the closing quote",
         Op::value,
         R"({"k":"\u4"x"!","n":"m"})",
         "k",
         {"\xE4\x80\x80!"}},
        {"raw UTF-8 and high bytes pass through",
         Op::value,
         "{\"k\":\"Zo\xC3\xAB \xFF\"}",
         "k",
         {"Zo\xC3\xAB \xFF"}},

        // Truncated texts: results end at the last byte.
        {"unterminated string", Op::value, R"({"k":"abc)", "k", {"abc"}},
        {"backslash is the last byte", Op::value, R"({"k":"ab\)", "k", {"ab\\"}},
        {"\\u at the end", Op::value, R"({"k":"\u)", "k", {"\0"s}},
        {"\\u with one digit at the end", Op::value, R"({"k":"\u4)", "k", {"\x04"}},
        {"\\u with three digits at the end", Op::value, R"({"k":"\u00e)", "k", {"\x0E"}},
        {"pair cut after the second \\u", Op::value, R"({"k":"\ud83d\u)", "k", {"\xEF\xBF\xBD\0"s}},
        {"pair cut inside the second value",
         Op::value,
         R"({"k":"\ud83d\ude)",
         "k",
         {"\xEF\xBF\xBD\xC3\x9E"}},
        {"pair whose last digit is the quote",
         Op::value,
         R"({"k":"\ud83d\ude0")",
         "k",
         {"\xF0\x9F\x98\x80"}},

        // Arrays.
        {"strings and a number", Op::array, R"({"k":["a",1,"b"]})", "k", {"a", "b"}},
        {"strings of a nested object", Op::array, R"({"k":[{"p":"q"}]})", "k", {"p", "q"}},
        {"nested array's ']' ends the scan", Op::array, R"({"k":[["a"],"b"]})", "k", {"a"}},
        {"']' and escaped quote inside strings",
         Op::array,
         R"({"k":["a]b","c\"]",""]})",
         "k",
         {"a]b", "c\"]", ""}},
        {"empty array", Op::array, R"({"k":[],"x":["no"]})", "k", {}},
        {"value not an array takes the next array",
         Op::array,
         R"({"k":"s","o":["a"]})",
         "k",
         {"a"}},
        {"no '[' after the key", Op::array, R"({"k":"s"})", "k", {}},
        {"absent key", Op::array, R"({"x":["a"]})", "k", {}},
        {"unterminated array", Op::array, R"({"k":["a","b)", "k", {"a", "b"}},
        {"escapes decoded in elements",
         Op::array,
         R"({"k":["C:\\w\\x.kicad_pro","\u00e9"]})",
         "k",
         {"C:\\w\\x.kicad_pro", "\xC3\xA9"}},
    };
    return cases;
}

}  // namespace

TEST(JsonReader, ScanCases) {
    for (const ScanCase& c : scan_cases()) {
        SCOPED_TRACE(c.name);
        if (c.op == Op::value) {
            // Guards expected[0] below against a row written with an empty list.
            ASSERT_EQ(c.expected.size(), 1u);
            // The lookup ignores what kind of value follows the key: in {"n":5,"s":"t"} the next
            // literal after n is the key s, so "s" is the result. A key name that appears earlier
            // as a value is matched there, and the literal after it is returned.
            EXPECT_EQ(json_string_value(c.text, c.key), c.expected[0]);
        } else {
            // The scan starts at the next '[' after the key, even one that belongs to another key:
            // {"k":"s","o":["a"]} gives "a" for k. Keys and values of nested objects are collected
            // alike, and the first ']' outside a literal ends it, so [["a"],"b"] gives just "a".
            EXPECT_EQ(json_string_array(c.text, c.key), c.expected);
        }
    }
}

TEST(JsonReader, ReadStringPosition) {
    struct PosCase {
        const char* name;
        std::string text;
        // Index of the opening quote, passed by reference and replaced by the end position.
        std::uint64_t start;
        std::string expected;
        std::uint64_t end;
    };
    // In x"ab"y the literal opens at 1 and closes at 4, so the position becomes 5. A start past
    // the end comes back as the size of the text, 2 for "ab". With UINT64_MAX, adding 1 to step
    // over the quote would wrap to 0, so the start has to be checked before it is moved.
    const std::vector<PosCase> cases = {
        {"past the closing quote", R"(x"ab"y)", 1, "ab", 5},
        {"escaped quote is no end", R"("a\"b"!)", 0, "a\"b", 6},
        {"unterminated: one past the last byte", R"("abc)", 0, "abc", 4},
        {"\\u stepping beyond the end", R"("\u4)", 0, "\x04", 4},
        {"opening quote is the last byte", "ab\"", 2, "", 3},
        {"start at the end", "ab", 2, "", 2},
        {"start beyond the end", "ab", 100, "", 2},
        {"start at the largest position", "ab", UINT64_MAX, "", 2},
    };
    for (const PosCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t pos = c.start;
        EXPECT_EQ(json_read_string(c.text, pos), c.expected);
        EXPECT_EQ(pos, c.end);
    }
}

// Every prefix of a text with every construct, so each one is cut at every
// byte. The prefixes live on the heap at their exact size, so a read past the
// end shows under AddressSanitizer; the positions must stay inside as well.
// What a prefix yields agrees with the whole text: a literal closed inside
// the prefix decodes as it does in the whole text, one left open ends at the
// end of the prefix, a key not yet whole has no value, and a value or array
// once whole stays as the whole text has it.
TEST(JsonReader, EveryTruncationStaysInsideTheText) {
    const std::string full =
        R"({"open_projects":["C:\\a\u00e9\ud83d\ude00.kicad_pro",{"p":"q\ud83d"},[1],"\u41zz"],)"
        R"("k":"x\"\/\b\u4\ud83d\u0041\ude00\"","e":"\)";
    const std::string whole_k = json_string_value(full, "k");
    const std::vector<std::string> whole_array = json_string_array(full, "open_projects");
    // An empty whole value would already equal the result of the empty prefix, and k would count
    // as settled at once. Two array elements are the least that give the closed-element check
    // below something to compare.
    ASSERT_NE(whole_k, "");
    ASSERT_GE(whole_array.size(), 2u);
    // Shortest prefix that holds the quoted key; 3 is its length with both quotes.
    const std::size_t k_whole_from = full.find(R"("k")") + 3;
    const std::size_t e_whole_from = full.find(R"("e")") + 3;
    // Opening quote of e's literal; starting behind the key keeps its own quotes from being found.
    const std::size_t e_quote = full.find('"', e_whole_from);
    // Each is set once a prefix yields the whole result; from then on the longer prefixes must
    // yield it too.
    bool k_settled = false, array_settled = false;
    // The bound is inclusive, so both the empty and the complete text are tried.
    for (std::size_t n = 0; n <= full.size(); ++n) {
        const std::string text(full, 0, n);
        SCOPED_TRACE(text);

        const std::string k = json_string_value(text, "k");
        if (n < k_whole_from) {
            EXPECT_EQ(k, "");
        }
        if (k_settled) {
            EXPECT_EQ(k, whole_k);
        }
        k_settled = k_settled || k == whole_k;

        const std::string e = json_string_value(text, "e");
        if (n < e_whole_from) {
            EXPECT_EQ(e, "");
        }
        if (n > e_quote) {  // the literal after the key, open to the end
            // The lookup by key must agree with decoding straight from the opening quote, even
            // when nothing follows that quote.
            std::uint64_t at = e_quote;
            EXPECT_EQ(e, json_read_string(text, at));
        }

        // Every literal but the last one read is closed, so it is whole.
        const std::vector<std::string> array = json_string_array(text, "open_projects");
        ASSERT_LE(array.size(), whole_array.size());
        // Written as i + 1 because size() - 1 would wrap around for an empty array.
        for (std::size_t i = 0; i + 1 < array.size(); ++i)
            EXPECT_EQ(array[i], whole_array[i]) << i;
        if (array_settled) {
            EXPECT_EQ(array, whole_array);
        }
        array_settled = array_settled || array == whole_array;

        // Closing and escaped quotes serve as starts too, since decoding must stay in bounds from
        // whichever quote it is given.
        for (std::uint64_t start = 0; start < text.size(); ++start) {
            if (text[start] != '"') {
                continue;
            }
            std::uint64_t pos = start;
            const std::string value = json_read_string(text, pos);
            // Without progress, a scan that calls again from the returned position would not end.
            EXPECT_GT(pos, start);
            EXPECT_LE(pos, text.size());
            std::uint64_t whole_end = start;
            const std::string whole_value = json_read_string(full, whole_end);
            // The first key opens at 1 and ends at 16 in the full text. Prefixes of 2 to 15 bytes
            // must therefore stop at their own end, and from 16 bytes on both value and position
            // must match the full text.
            if (whole_end <= n) {
                EXPECT_EQ(value, whole_value) << start;
                EXPECT_EQ(pos, whole_end) << start;
            } else {
                EXPECT_EQ(pos, text.size()) << start;
            }
        }
    }
    // If no prefix ever gave the whole result, the settled checks above would be skipped
    // unnoticed; these two lines make that a failure.
    EXPECT_TRUE(k_settled);
    EXPECT_TRUE(array_settled);
}
