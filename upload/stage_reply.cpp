/*
 * Turns an HTTP status and a JSON reply into a page address, or into an empty string with the
 * reason in `error`.
 */
#include "upload/stage_reply.hpp"

#include "common/json_reader.hpp"
#include "common/text.hpp"

std::string stage_reply_url(std::uint32_t status, const std::string& reply, std::string& error) {
    if (status == 200) {
        std::string url = json_string_value(reply, "url");
        if (url.rfind("https://", 0) != 0)
            url.clear();
        // A missing address and one with another scheme both end here; at most 200 bytes of the
        // reply are quoted.
        if (url.empty())
            error = "reply carried no url: " + reply.substr(0, 200);
        return url;
    }
    const std::string reason = json_string_value(reply, "error");
    error = "server returned HTTP " + format_unsigned(status);
    if (!reason.empty())
        error += " - " + reason;
    return {};
}
