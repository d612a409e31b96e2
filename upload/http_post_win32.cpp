#include <windows.h>
#include <winhttp.h>

#include <vector>

#include "common/files.hpp"
#include "common/text.hpp"
#include "common/wide_text.hpp"
#include "upload/http_post.hpp"
#include "upload/stage_reply.hpp"

namespace {

std::string winhttp_failed_text(DWORD code) {
    return request_failed_text("WinHTTP error " + format_unsigned(code));
}

// Sends the request on an open request handle and reads the reply into
// `result`.
void exchange(HINTERNET request, const std::string& content_type, const std::string& body,
              HttpPostResult& result) {
    const std::u16string header = utf8_to_wide("Content-Type: " + content_type + "\r\n");
    const auto length = static_cast<DWORD>(body.size());
    if (!WinHttpSendRequest(request, wide(header), static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA,
                            0, length, 0)) {
        result.error = winhttp_failed_text(GetLastError());
        return;
    }
    DWORD written = 0;
    if (!WinHttpWriteData(request, body.data(), length, &written)) {
        result.error = winhttp_failed_text(GetLastError());
        return;
    }
    // The server would wait for the missing bytes or take a cut archive.
    if (written != length) {
        result.error = request_failed_text("WinHTTP wrote " + format_unsigned(written) + " of " +
                                           format_unsigned(length) + " bytes");
        return;
    }
    if (!WinHttpReceiveResponse(request, nullptr)) {
        result.error = winhttp_failed_text(GetLastError());
        return;
    }

    DWORD status = 0;
    DWORD status_size = sizeof status;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size,
                        WINHTTP_NO_HEADER_INDEX);
    result.status = status;

    DWORD available = 0;
    while (WinHttpQueryDataAvailable(request, &available) && available != 0) {
        std::vector<char> chunk(available, 0);
        DWORD read = 0;
        if (!WinHttpReadData(request, chunk.data(), available, &read) || read == 0)
            break;
        result.reply.append(chunk.data(), read);
        if (result.reply.size() > stage_reply_limit)
            break;
    }
    result.ok = true;
}

}  // namespace

HttpPostResult http_post(const std::string& url, const std::string& content_type,
                         const std::string& body) {
    HttpPostResult result;
    const std::u16string url16 = utf8_to_wide(url);

    wchar_t host[url_host_limit + 1] = {};
    wchar_t path[url_path_limit + 1] = {};
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = url_host_limit + 1;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = url_path_limit + 1;
    if (!WinHttpCrackUrl(wide(url16), 0, 0, &parts)) {
        result.error = invalid_url_text;
        return result;
    }

    const std::u16string agent = utf8_to_wide(http_user_agent);
    HINTERNET session = WinHttpOpen(wide(agent), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                    WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session) {
        result.error = "WinHttpOpen failed";
        return result;
    }
    WinHttpSetTimeouts(session, http_resolve_timeout_ms, http_connect_timeout_ms,
                       http_send_timeout_ms, http_receive_timeout_ms);

    HINTERNET connection = WinHttpConnect(session, host, parts.nPort, 0);
    if (!connection) {
        result.error = "could not connect to " +
                       wide_to_utf8(std::u16string(reinterpret_cast<const char16_t*>(host)));
        WinHttpCloseHandle(session);
        return result;
    }

    const DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
    HINTERNET request = WinHttpOpenRequest(connection, L"POST", path, nullptr, WINHTTP_NO_REFERER,
                                           WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
    if (!request) {
        result.error = "WinHttpOpenRequest failed";
        WinHttpCloseHandle(connection);
        WinHttpCloseHandle(session);
        return result;
    }
    // A redirect would carry the archive and the address to wherever the
    // reply points: it is answered like any other status that is not 200.
    DWORD redirects = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    if (WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &redirects, sizeof redirects))
        exchange(request, content_type, body, result);
    else
        result.error = "WinHttpSetOption failed";

    WinHttpCloseHandle(request);
    WinHttpCloseHandle(connection);
    WinHttpCloseHandle(session);
    return result;
}

HttpPostResult http_post_file(const std::string& url, const std::string& content_type,
                              const std::string& head, const std::u16string& file_path,
                              const std::string& tail) {
    HttpPostResult result;
    // The file is read straight into the body after its head, with room for
    // the tail, so that its bytes are never copied: WinHTTP takes the whole
    // body in one WinHttpWriteData call.
    std::string body = head;
    if (!append_whole_file(file_path, body, tail.size()) || body.size() == head.size()) {
        result.body_file = BodyFile::unreadable;
        return result;
    }
    body += tail;
    if (body.size() > http_body_limit) {
        result.body_file = BodyFile::too_large;
        return result;
    }
    return http_post(url, content_type, body);
}
