/*
 * Decides from status and body whether an upload succeeded, and gives either the page's address or
 * an error text.
 */
#include "upload/stage_reply.hpp"

#include "common/json_reader.hpp"
#include "common/text.hpp"

#include <utility>

bool stage_reply_url(std::uint32_t status, const std::string& reply, std::string& url,
                     std::string& error) {
    if (status == 200) {
        std::string found = json_string_value(reply, "url");
        if (found.rfind("https://", 0) != 0) {
            error = "reply carried no url: " + reply.substr(0, 200);
            return false;
        }
        url = std::move(found);
        return true;
    }
    const std::string reason = json_string_value(reply, "error");
    // A 413 without a reason stays "server returned HTTP 413".
    error = "server returned HTTP " + format_unsigned(status);
    if (!reason.empty())
        error += " - " + reason;
    return false;
}
