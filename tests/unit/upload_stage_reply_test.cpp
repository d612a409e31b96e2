#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "upload/stage_reply.hpp"

namespace {

struct ReplyCase {
    const char* name;
    std::uint32_t status;
    std::string reply;
    std::string url;    // expected URL ("" = failure, the URL left as it was)
    std::string error;  // expected error text ("" = left as it was)
};

TEST(StageReply, StatusAndKeysDecideTheOutcome) {
    const std::string long_text = "<html>" + std::string(300, 'x') + "</html>";
    const std::vector<ReplyCase> cases = {
        {"200 with https url", 200, R"({"url":"https://svc.test/s/1?k=v"})",
         "https://svc.test/s/1?k=v", ""},
        {"200 with http url", 200, R"({"url":"http://svc.test/s/1"})", "",
         R"(reply carried no url: {"url":"http://svc.test/s/1"})"},
        {"200 with a url of another scheme", 200, R"({"url":"file:///etc/passwd"})", "",
         R"(reply carried no url: {"url":"file:///etc/passwd"})"},
        {"200 with an empty url", 200, R"({"url":""})", "", R"(reply carried no url: {"url":""})"},
        {"200 without url", 200, R"({"error":"none"})", "",
         R"(reply carried no url: {"error":"none"})"},
        {"200 with an empty reply", 200, "", "", "reply carried no url: "},
        {"200 not JSON, only 200 bytes quoted", 200, long_text, "",
         "reply carried no url: " + long_text.substr(0, 200)},
        {"500 with error", 500, R"({"error":"storage is full"})", "",
         "server returned HTTP 500 - storage is full"},
        {"500 with an empty error", 500, R"({"error":""})", "", "server returned HTTP 500"},
        {"404 not JSON", 404, long_text, "", "server returned HTTP 404"},
        {"201 with a url is no success", 201, R"({"url":"https://svc.test/s/1"})", "",
         "server returned HTTP 201"},
        {"status not read", 0, "", "", "server returned HTTP 0"},
    };
    for (const auto& c : cases) {
        std::string url = "unchanged";
        std::string error = "unchanged";
        EXPECT_EQ(stage_reply_url(c.status, c.reply, url, error), !c.url.empty()) << c.name;
        EXPECT_EQ(url, c.url.empty() ? "unchanged" : c.url) << c.name;
        EXPECT_EQ(error, c.error.empty() ? "unchanged" : c.error) << c.name;
    }
}

}  // namespace
