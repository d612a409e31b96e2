// One HTTPS POST with the system's HTTP client (WinHTTP on Windows, libcurl
// on Linux): http_post_win32.cpp / http_post_posix.cpp.
#pragma once
#include <cstdint>
#include <string>

struct HttpPostResult {
    bool ok = false;           // a reply (of any status) was received
    std::uint32_t status = 0;  // 0 when the status could not be read
    std::string reply;         // the body, cut off after stage_reply_limit
    std::string error;         // the failure text when ok is false
};

// Posts `body` to `url` (UTF-8) with the given Content-Type value.
// Certificates and host names are always verified against the system store.
HttpPostResult http_post(const std::string& url, const std::string& content_type,
                         const std::string& body);
