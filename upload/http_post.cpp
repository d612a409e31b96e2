/*
 * Gives libcurl and WinHTTP failures the same wording around their own detail.
 */
#include "upload/http_post.hpp"

std::string request_failed_text(const std::string& detail) {
    return "request failed (" + detail + ")";
}
