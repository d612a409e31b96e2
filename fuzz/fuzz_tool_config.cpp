// The lumo.json checks over any text. Whatever a file holds, a configuration
// that passes names only paths on the built-in host: the URLs made from it
// are read back by libcurl's own URL parser, which must find that host.
#include <curl/curl.h>

#include <cstdint>
#include <string>

#include "common/tool_config.hpp"
#include "fuzz/fuzz_support.hpp"

using fuzz::require;

namespace {

const std::string config_path = "/opt/kicad/bin/lumo.json";

std::string url_part(CURLU* url, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr)
        return {};
    std::string out = value;
    curl_free(value);
    return out;
}

// When libcurl takes the URL at all, it must address the built-in host and
// port; a URL it refuses fails the upload without reaching anyone.
void check_same_host(const std::string& url_text) {
    CURLU* url = curl_url();
    if (curl_url_set(url, CURLUPART_URL, url_text.c_str(), 0) == CURLUE_OK) {
        std::string host = url_part(url, CURLUPART_HOST);
        const std::string port = url_part(url, CURLUPART_PORT);
        if (!port.empty())
            host += ":" + port;
        require(url_part(url, CURLUPART_SCHEME) == "https", "the scheme stays https", url_text);
        require(host == builtin_service_host(), "the URL names the built-in host", url_text);
        require(url_part(url, CURLUPART_USER).empty(), "no user part is smuggled in", url_text);
    }
    curl_url_cleanup(url);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const ToolConfig config = check_tool_config(text, config_path);
    require(config.ok == config.error.empty(), "an error exactly when not ok");
    require(config.host == builtin_service_host(), "the host is never read from the file");
    if (!config.ok) {
        const std::string tail = ":\n  " + config_path;
        require(config.error.size() > tail.size() &&
                    config.error.compare(config.error.size() - tail.size(), tail.size(), tail) == 0,
                "an error names the configuration file", config.error);
        return 0;
    }
    require(is_relative_service_path(config.stage_path), "a passing stage path is relative");
    for (const std::string* path : {&config.stage_path, &config.cda_path, &config.learn_path}) {
        if (path != &config.stage_path && path->empty())
            continue;
        const std::string url = make_service_url(config, *path);
        require(url.rfind("https://" + config.host + "/", 0) == 0, "host then path", url);
        check_same_host(url);
    }
    return 0;
}
