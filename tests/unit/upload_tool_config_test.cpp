/*
 * Checks how the text of lumo.json becomes a ToolConfig, and how service addresses are made from
 * one. The tests pass the file's text directly, with its path as a second argument that shows up
 * in the error messages. A table covers which paths are accepted and which error wins; the
 * remaining tests cover the fields left after a failure, the joining of addresses and the built-in
 * host.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/tool_config.hpp"

namespace {

// Must stay above the three error texts, which are built from it when the program starts.
const std::string P = "/opt/KiCad/10.0/bin/lumo.json";
const std::string stage_error =
    "lumo.json needs a relative \"stage_path\" such as \"/stage\":\n  " + P;
const std::string cda_error = "lumo.json \"cda_path\" must be a relative path:\n  " + P;
const std::string learn_error = "lumo.json \"learn_path\" must be a relative path:\n  " + P;

// The error text alone carries the expectation: ok is expected exactly when it is empty.
struct ConfigCase {
    const char* name;
    std::string text;
    std::string error;  // "" = accepted
};

TEST(ToolConfig, ChecksOfTheFile) {
    // stage_path is required, while the two link paths may be missing or empty. A path needs
    // exactly one leading slash; "://" is refused even inside a query, though a plain slash there
    // is fine. In the backslash row the JSON escape stands for a single backslash.
    const std::vector<ConfigCase> cases = {
        {"empty file", "", stage_error},
        {"no stage_path", R"({"cda_path":"/cda","learn_path":"/learn"})", stage_error},
        {"empty stage_path", R"({"stage_path":""})", stage_error},
        {"smallest valid file", R"({"stage_path":"/stage"})", ""},
        {"slash alone", R"({"stage_path":"/"})", ""},
        {"query part", R"({"stage_path":"/stage?v=2&x=/y"})", ""},
        {"no leading slash", R"({"stage_path":"stage"})", stage_error},
        {"two leading slashes", R"({"stage_path":"//evil.test/stage"})", stage_error},
        {"full url", R"({"stage_path":"https://evil.test/stage"})", stage_error},
        {"scheme separator later", R"({"stage_path":"/go?to=https://evil.test"})", stage_error},
        {"backslash", R"({"stage_path":"/st\\age"})", stage_error},
        {"both link paths empty", R"({"stage_path":"/s","cda_path":"","learn_path":""})", ""},
        {"link paths with placeholder",
         R"({"stage_path":"/s","cda_path":"/{lang}/cda","learn_path":"/{lang}/learn"})", ""},
        {"cda_path full url", R"({"stage_path":"/s","cda_path":"https://x.test/cda"})", cda_error},
        {"learn_path relative without slash", R"({"stage_path":"/s","learn_path":"learn"})",
         learn_error},
        {"both link paths invalid: cda first",
         R"({"stage_path":"/s","cda_path":"cda","learn_path":"//x"})", cda_error},
        {"bad stage_path wins over bad links",
         R"({"stage_path":"s","cda_path":"cda","learn_path":"//x"})", stage_error},
        {"unknown lang accepted", R"({"stage_path":"/s","lang":"xx-Unknown"})", ""},
    };
    for (const auto& c : cases) {
        const ToolConfig config = check_tool_config(c.text, P);
        EXPECT_EQ(config.ok, c.error.empty()) << c.name;
        EXPECT_EQ(config.error, c.error) << c.name;
        // The file was read, so the built-in host is set either way.
        EXPECT_EQ(config.host, builtin_service_host()) << c.name;
    }
}

// The keys stand in the reverse of the order in which they are checked, so the result cannot
// depend on their place in the file. Even the refused learn_path is kept, and {lang} is not yet
// replaced.
TEST(ToolConfig, FieldsKeepTheirValuesWhenALaterCheckFails) {
    const ToolConfig config = check_tool_config(
        R"({"lang":"DE","learn_path":"https://x.test","cda_path":"/c/{lang}","stage_path":"/s"})",
        P);
    EXPECT_FALSE(config.ok);
    EXPECT_EQ(config.error, learn_error);
    EXPECT_EQ(config.stage_path, "/s");
    EXPECT_EQ(config.cda_path, "/c/{lang}");
    EXPECT_EQ(config.learn_path, "https://x.test");
    EXPECT_EQ(config.lang, "DE");  // not validated or folded here
}

// Nothing is escaped or added: the space stays a space, and an empty path gives no trailing slash.
// A port is simply part of the host text.
TEST(ToolConfig, ServiceUrlIsSchemeHostAndPathJoinedAsTheyAre) {
    ToolConfig config;
    config.host = "svc.test:8443";
    EXPECT_EQ(make_service_url(config, "/stage"), "https://svc.test:8443/stage");
    EXPECT_EQ(make_service_url(config, ""), "https://svc.test:8443");
    EXPECT_EQ(make_service_url(config, "/de/cda?a=b c"), "https://svc.test:8443/de/cda?a=b c");
}

// The host the build was configured with (-DLUMO_SERVICE_HOST) is the one
// the program carries.
TEST(ToolConfig, BuiltInHostIsTheConfiguredOne) {
    // The std::string makes this a comparison of characters, as two character pointers would be
    // compared by address.
    EXPECT_EQ(std::string(builtin_service_host()), LUMO_SERVICE_HOST);
}

}  // namespace
