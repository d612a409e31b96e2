// One HTTPS POST with the system's HTTP client (WinHTTP on Windows, libcurl
// on Linux): http_post_win32.cpp / http_post_posix.cpp. What the two clients
// share (limits, time-outs, failure texts) is here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct UploadProgress;

// How long one request may take, in milliseconds: WinHTTP's four time-outs.
// libcurl bounds name resolution and connecting together and has no
// per-send or per-receive time-out, so it gives up a transfer that moves
// nothing for the receive time-out.
inline constexpr long http_resolve_timeout_ms = 10000;
inline constexpr long http_connect_timeout_ms = 10000;
inline constexpr long http_send_timeout_ms = 30000;
inline constexpr long http_receive_timeout_ms = 120000;

inline constexpr const char* http_user_agent = "lumo/1.0";

// The longest host and path (with the query) the Windows client's URL parser
// takes, in UTF-16 units; the Linux program holds URLs to the same limits.
inline constexpr std::size_t url_host_limit = 255;
inline constexpr std::size_t url_path_limit = 1023;

// The largest body: the Windows client takes 32-bit lengths, and the Linux
// program keeps to the same limit.
inline constexpr std::uint64_t http_body_limit = 0xFFFFFFFFu;

inline constexpr const char* invalid_url_text = "the stage endpoint is not a valid URL";

// "request failed (<detail>)", where the detail names the client's error.
std::string request_failed_text(const std::string& detail);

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
// body is written in pieces of 64 KiB.
//
// With `progress` (nullptr: none), the body's length goes to progress->total
// and each piece sent is added to progress->sent; progress->waiting is set
// once the whole body is out. A cancel stops the request and gives the error
// upload_cancelled_text.
HttpPostResult http_post_file(const std::string& url, const std::string& content_type,
                              const std::string& head, const std::u16string& file_path,
                              const std::string& tail, UploadProgress* progress);
