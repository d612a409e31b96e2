// What the staging endpoint's reply means.
#pragma once
#include <cstdint>
#include <string>

// The reply body is read no further once it has passed this many bytes; the
// chunk that crosses the limit is kept.
inline constexpr std::uint64_t stage_reply_limit = 1048576;

// True with the page URL of a reply in `url`, or false with `error` set (each
// output is left as it was when the other is set). Status 200 needs a "url"
// beginning with "https://" (the caller hands it to the shell to open); any
// other status reports the number and the reply's "error" text.
bool stage_reply_url(std::uint32_t status, const std::string& reply, std::string& url,
                     std::string& error);
