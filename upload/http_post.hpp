// One HTTPS POST with the system's HTTP client (WinHTTP on Windows, libcurl
// on Linux): http_post_win32.cpp / http_post_posix.cpp.
#pragma once
#include <cstdint>
#include <string>

// How the file of http_post_file fared; anything but `read` means nothing
// was sent.
enum class BodyFile { read, unreadable, too_large };

struct HttpPostResult {
    bool ok = false;           // a reply (of any status) was received
    std::uint32_t status = 0;  // 0 when the status could not be read
    std::string reply;         // the body, cut off after stage_reply_limit
    std::string error;         // the failure text when ok is false
    BodyFile body_file = BodyFile::read;
};

// Posts `body` to `url` (UTF-8) with the given Content-Type value.
// Certificates and host names are always verified against the system store.
HttpPostResult http_post(const std::string& url, const std::string& content_type,
                         const std::string& body);

// Posts the body `head`, the bytes of the regular file at `file_path`, then
// `tail`. Nothing is sent when the file cannot be opened or holds nothing
// (BodyFile::unreadable), or when the body would not fit the 32-bit length
// fields of the Windows client (BodyFile::too_large). On Linux the file's
// bytes go from the disk to the connection as it takes them; on Windows the
// body is read into one buffer and written in one call.
HttpPostResult http_post_file(const std::string& url, const std::string& content_type,
                              const std::string& head, const std::u16string& file_path,
                              const std::string& tail);
