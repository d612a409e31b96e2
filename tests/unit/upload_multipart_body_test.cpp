/*
 * Compares whole request bodies with texts put together by hand, so a changed line break, header
 * or part order fails. The expected bodies are joined from one constant for each part, and the
 * archive bytes hold a NUL, line breaks and the boundary itself to show that content is copied and
 * not interpreted. Header escaping and the content type are tested separately.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "upload/multipart_body.hpp"

using namespace std::string_literals;

namespace {

// Defined first because the archive below is built from it, and the last part from the archive.
// The delimiter lines put two more dashes before its own four, hence six there.
const std::string B = "----lumo00001A2B3C4D5E6F";
// Bytes that look like multipart syntax must pass through untouched.
const std::string archive = "PK\x03\x04\0\r\n--"s + B + "\r\n\xff\xfe"s;

const std::string email_part =
    "------lumo00001A2B3C4D5E6F\r\n"
    "Content-Disposition: form-data; name=\"email\"\r\n"
    "\r\n"
    "ada@example.test\r\n";
const std::string lang_part =
    "------lumo00001A2B3C4D5E6F\r\n"
    "Content-Disposition: form-data; name=\"lang\"\r\n"
    "\r\n"
    "de\r\n";
// The archive sits between the blank line and a line break that belongs to the delimiter, not to
// the file. Two dashes after the boundary end the body.
const std::string file_part_and_end =
    "------lumo00001A2B3C4D5E6F\r\n"
    "Content-Disposition: form-data; name=\"schematic\"; filename=\"board.zip\"\r\n"
    "Content-Type: application/zip\r\n"
    "\r\n" +
    archive +
    "\r\n"
    "------lumo00001A2B3C4D5E6F--\r\n";

struct BodyCase {
    const char* name;
    std::string email;
    std::string lang;
    std::string expected;
};

// An empty e-mail or language leaves out its whole part, headers included.
TEST(MultipartBody, EachCombinationOfEmailAndLanguageByteForByte) {
    const std::vector<BodyCase> cases = {
        {"neither", "", "", file_part_and_end},
        {"e-mail only", "ada@example.test", "", email_part + file_part_and_end},
        {"language only", "", "de", lang_part + file_part_and_end},
        {"both", "ada@example.test", "de", email_part + lang_part + file_part_and_end},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(build_multipart_body(B, c.email, c.lang, "board.zip", archive), c.expected)
            << c.name;
    }
}

TEST(MultipartBody, FileNameQuoteAndLineBreaksAreEscapedInTheHeader) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"board.zip", "board.zip"},
        {"a\"b.zip", "a%22b.zip"},
        {"x\r\nContent-Type: text/html\r\n.zip", "x%0D%0AContent-Type: text/html%0D%0A.zip"},
        {"\n\r\"", "%0A%0D%22"},
        // Only those three: a percent sign, a semicolon and UTF-8 stay as they are.
        {"100%; plan \xc3\xa9.zip", "100%; plan \xc3\xa9.zip"},
    };
    for (const auto& [name, escaped] : cases) {
        EXPECT_EQ(escape_form_file_name(name), escaped);
        // Looking for the closing quote together with the next header shows that the name neither
        // ended early nor started a header line of its own.
        const std::string body = build_multipart_body(B, "", "", name, "Z");
        EXPECT_NE(body.find("filename=\"" + escaped + "\"\r\nContent-Type: application/zip\r\n"),
                  std::string::npos)
            << body;
    }
}

TEST(MultipartBody, ContentTypeNamesTheBoundary) {
    EXPECT_EQ(multipart_content_type(B), "multipart/form-data; boundary=----lumo00001A2B3C4D5E6F");
}

}  // namespace
