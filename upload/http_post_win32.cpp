#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "common/fault_point.hpp"
#include "common/files.hpp"
#include "common/text.hpp"
#include "common/thread_result.hpp"
#include "common/wide_text.hpp"
#include "upload/http_post.hpp"
#include "upload/stage_reply.hpp"
#include "upload/upload_progress.hpp"

namespace {

// The body goes out in pieces of this size, so that the bytes sent are known
// while it is sent and a cancel is seen between two pieces.
constexpr DWORD write_piece = 64 * 1024;

// After a cancel, how long the upload's thread waits for the request's
// thread to end before it leaves that thread behind.
constexpr std::chrono::milliseconds cancel_grace{300};

// One request: its handles, its body and its outcome. With progress, the
// request runs on a thread of its own, and this is shared by that thread,
// the upload's thread and the stop; the last of them frees it.
struct Exchange {
    std::string content_type;
    std::string body;
    HINTERNET session = nullptr;
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;
    HttpPostResult result;     // the request's thread's until `done`
    std::exception_ptr fault;  // what the request's thread threw; its until `done`

    std::mutex lock;
    std::condition_variable changed;
    UploadProgress* progress = nullptr;  // under lock; cleared when the upload's thread leaves
    bool handles_closed = false;         // under lock
    bool cancelled = false;              // under lock
    bool done = false;                   // under lock
};

std::string winhttp_failed_text(DWORD code) {
    return request_failed_text("WinHTTP error " + format_unsigned(code));
}

bool stopped(Exchange& x) {
    std::lock_guard<std::mutex> held(x.lock);
    return x.cancelled;
}

void report_sent(Exchange& x, DWORD bytes) {
    std::lock_guard<std::mutex> held(x.lock);
    if (x.progress != nullptr)
        x.progress->sent += bytes;
}

void report_waiting(Exchange& x) {
    std::lock_guard<std::mutex> held(x.lock);
    if (x.progress != nullptr)
        x.progress->waiting = true;
}

// Closes the request, its connection and its session the first time it is
// called. The connection goes with the request, so that a cancel leaves no
// handle through which more of the body could be sent.
void close_handles(Exchange& x) {
    {
        std::lock_guard<std::mutex> held(x.lock);
        if (x.handles_closed)
            return;
        x.handles_closed = true;
    }
    WinHttpCloseHandle(x.request);
    WinHttpCloseHandle(x.connection);
    WinHttpCloseHandle(x.session);
}

// Writes the body in pieces; false with the failure in the result.
bool write_body(Exchange& x) {
    const auto length = static_cast<DWORD>(x.body.size());
    DWORD offset = 0;
    while (offset < length) {
        if (stopped(x)) {
            x.result.error = upload_cancelled_text;
            return false;
        }
        const DWORD piece = std::min(write_piece, length - offset);
        DWORD written = 0;
        if (!WinHttpWriteData(x.request, x.body.data() + offset, piece, &written)) {
            x.result.error = winhttp_failed_text(GetLastError());
            return false;
        }
        // The server would wait for the missing bytes or take a cut archive.
        if (written != piece) {
            x.result.error =
                request_failed_text("WinHTTP wrote " + format_unsigned(offset + written) + " of " +
                                    format_unsigned(length) + " bytes");
            return false;
        }
        offset += written;
        report_sent(x, written);
    }
    report_waiting(x);
    return true;
}

// Sends the request on the open request handle and reads the reply into the
// result.
void exchange(Exchange& x) {
    HttpPostResult& result = x.result;
    const std::u16string header = utf8_to_wide("Content-Type: " + x.content_type + "\r\n");
    const auto length = static_cast<DWORD>(x.body.size());
    if (stopped(x)) {
        result.error = upload_cancelled_text;
        return;
    }
    if (!WinHttpSendRequest(x.request, wide(header), static_cast<DWORD>(-1L),
                            WINHTTP_NO_REQUEST_DATA, 0, length, 0)) {
        result.error = winhttp_failed_text(GetLastError());
        return;
    }
    if (!write_body(x))
        return;
    if (!WinHttpReceiveResponse(x.request, nullptr)) {
        result.error = winhttp_failed_text(GetLastError());
        return;
    }

    DWORD status = 0;
    DWORD status_size = sizeof status;
    WinHttpQueryHeaders(x.request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size,
                        WINHTTP_NO_HEADER_INDEX);
    result.status = status;

    DWORD available = 0;
    while (WinHttpQueryDataAvailable(x.request, &available) && available != 0) {
        std::vector<char> chunk(available, 0);
        DWORD read = 0;
        if (!WinHttpReadData(x.request, chunk.data(), available, &read) || read == 0)
            break;
        result.reply.append(chunk.data(), read);
        if (result.reply.size() > stage_reply_limit)
            break;
    }
    result.ok = true;
}

// The exchange, then every handle closed.
void exchange_and_close(Exchange& x) {
    exchange(x);
    close_handles(x);
}

// Runs the exchange on a thread of its own while this (the upload's) thread
// waits for its end or for a cancel. The stop closes the handles: on
// Windows closing the request ends the blocked WinHTTP call, and the
// request's thread ends at once. Where closing only drops a reference while the call goes on
// (Wine), the request's thread is left behind after cancel_grace: it owns
// what it uses, reports no more and ends when the call does, or with the
// process.
HttpPostResult exchange_with_progress(std::shared_ptr<Exchange> x, UploadProgress& progress) {
    progress.total = x->body.size();
    x->progress = &progress;
    set_upload_stop(progress, [x] {
        {
            std::lock_guard<std::mutex> held(x->lock);
            x->cancelled = true;
        }
        x->changed.notify_all();
        close_handles(*x);
    });
    // A cancel before the stop was set found nothing to run.
    if (progress.cancelled) {
        std::lock_guard<std::mutex> held(x->lock);
        x->cancelled = true;
    }

    std::thread worker = start_or_run_here([x] {
        run_keeping_fault(x->fault, [&] {
            fault_point("request_thread");
            exchange_and_close(*x);
        });
        {
            std::lock_guard<std::mutex> held(x->lock);
            x->done = true;
        }
        x->changed.notify_all();
    });
    std::unique_lock<std::mutex> held(x->lock);
    x->changed.wait(held, [&] { return x->done || x->cancelled; });
    x->changed.wait_for(held, cancel_grace, [&] { return x->done; });
    const bool done = x->done;
    const bool cancelled = x->cancelled;
    HttpPostResult result = done ? x->result : HttpPostResult{};
    x->progress = nullptr;
    held.unlock();
    set_upload_stop(progress, {});

    if (worker.joinable() && done)
        worker.join();
    else if (worker.joinable())
        worker.detach();
    if (done)
        rethrow_kept(x->fault);
    // Whatever the ended call answered, and even a reply that came in as the
    // user pressed Cancel: the user stopped it.
    if (cancelled || progress.cancelled) {
        result = HttpPostResult{};
        result.error = upload_cancelled_text;
    }
    return result;
}

HttpPostResult post_body(const std::string& url, std::string content_type, std::string body,
                         UploadProgress* progress) {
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
    if (!WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &redirects, sizeof redirects)) {
        result.error = "WinHttpSetOption failed";
        WinHttpCloseHandle(request);
        WinHttpCloseHandle(connection);
        WinHttpCloseHandle(session);
        return result;
    }

    auto x = std::make_shared<Exchange>();
    x->content_type = std::move(content_type);
    x->body = std::move(body);
    x->session = session;
    x->connection = connection;
    x->request = request;
    if (progress != nullptr)
        return exchange_with_progress(std::move(x), *progress);
    exchange_and_close(*x);
    return x->result;
}

}  // namespace

HttpPostResult http_post(const std::string& url, const std::string& content_type,
                         const std::string& body) {
    return post_body(url, content_type, body, nullptr);
}

HttpPostResult http_post_file(const std::string& url, const std::string& content_type,
                              const std::string& head, const std::u16string& file_path,
                              const std::string& tail, UploadProgress* progress) {
    HttpPostResult result;
    // The file is read straight into the body after its head, with room for
    // the tail, so that its bytes are never copied.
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
    return post_body(url, content_type, std::move(body), progress);
}
