#include <curl/curl.h>

#include "common/text.hpp"
#include "upload/http_post.hpp"
#include "upload/stage_reply.hpp"

namespace {

// Where libcurl's write function puts the reply.
struct ReplySink {
    std::string* reply = nullptr;
    bool capped = false;
};

// libcurl hands the reply over in chunks through this function. Once the
// reply has passed the limit, the short count makes libcurl stop reading;
// the chunk that crossed it stays.
size_t take_reply_chunk(char* data, size_t size, size_t count, void* target) {
    auto* sink = static_cast<ReplySink*>(target);
    const size_t bytes = size * count;
    sink->reply->append(data, bytes);
    if (sink->reply->size() > stage_reply_limit) {
        sink->capped = true;
        return 0;
    }
    return bytes;
}

std::string request_failed_text(CURLcode code) {
    return "request failed (libcurl error " + format_unsigned(static_cast<unsigned>(code)) + ": " +
           curl_easy_strerror(code) + ")";
}

// The URL must parse and its host and path must fit the limits the Windows
// program's URL parser has (255 and 1023 UTF-16 units).
bool valid_stage_url(const std::string& url) {
    CURLU* parsed = curl_url();
    if (!parsed)
        return false;
    bool valid = false;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* host = nullptr;
        char* path = nullptr;
        char* query = nullptr;
        if (curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_PATH, &path, 0) == CURLUE_OK) {
            std::string full_path = path;
            if (curl_url_get(parsed, CURLUPART_QUERY, &query, 0) == CURLUE_OK) {
                full_path += "?" + std::string(query);
            }
            valid = utf8_to_wide(host).size() <= 255 && utf8_to_wide(full_path).size() <= 1023;
        }
        curl_free(host);
        curl_free(path);
        curl_free(query);
    }
    curl_url_cleanup(parsed);
    return valid;
}

// Sets every option of the request; false when libcurl refuses one, so no
// request goes out with a setting missing (verification above all).
bool set_up(CURL* curl, const std::string& url, curl_slist* headers, const std::string& body,
            ReplySink& sink) {
    bool ok = curl_easy_setopt(curl, CURLOPT_URL, url.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_USERAGENT, "lumo/1.0") == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    // Name resolution and connecting have 10 s each on Windows; libcurl
    // bounds the two together.
    ok = ok && curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 20000L) == CURLE_OK;
    // libcurl has no per-send or per-receive time-out: a transfer that moves
    // nothing for 120 s (the receive time-out) is given up.
    ok = ok && curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 120L) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_POST, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data()) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                                static_cast<curl_off_t>(body.size())) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, take_reply_chunk) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink) == CURLE_OK;
    return ok;
}

}  // namespace

HttpPostResult http_post(const std::string& url, const std::string& content_type,
                         const std::string& body) {
    HttpPostResult result;
    if (!valid_stage_url(url)) {
        result.error = "the stage endpoint is not a valid URL";
        return result;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        result.error = "curl_easy_init failed";
        return result;
    }
    const std::string type_header = "Content-Type: " + content_type;
    curl_slist* headers = curl_slist_append(nullptr, type_header.c_str());
    // The body goes out at once, as on Windows: no "Expect: 100-continue".
    curl_slist* with_expect = headers ? curl_slist_append(headers, "Expect:") : nullptr;
    if (with_expect)
        headers = with_expect;

    ReplySink sink{&result.reply, false};
    if (!with_expect || !set_up(curl, url, headers, body, sink)) {
        result.error = "libcurl could not set up the request";
    } else {
        const CURLcode code = curl_easy_perform(curl);
        if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && sink.capped)) {
            long status = 0;
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
            result.status = static_cast<std::uint32_t>(status);
            result.ok = true;
        } else {
            result.error = request_failed_text(code);
        }
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return result;
}
