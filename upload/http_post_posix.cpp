#include <curl/curl.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/dynamic_library.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "upload/http_post.hpp"
#include "upload/stage_reply.hpp"
#include "upload/upload_progress.hpp"

namespace {

// libcurl, loaded on the first request rather than linked: with its own
// libraries (TLS, compression, name lookup) it would take some 10 ms to
// load and relocate at every start of the program, also in the modes that
// send nothing. Its header gives the types; the calls go through these.
struct Curl {
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
    decltype(&curl_url) url = nullptr;
    decltype(&curl_url_set) url_set = nullptr;
    decltype(&curl_url_get) url_get = nullptr;
    decltype(&curl_url_cleanup) url_cleanup = nullptr;
    decltype(&curl_free) free = nullptr;
    bool loaded = false;  // every entry point above was found
};

// Loaded once per process and never unloaded, like nng and zlib.
const Curl& libcurl() {
    static const Curl functions = [] {
        Curl c;
        void* library = load_library("libcurl.so.4");
        if (library == nullptr)
            return c;
        c.loaded =
            resolve_symbols(library, {library_symbol("curl_easy_init", c.easy_init),
                                      library_symbol("curl_easy_setopt", c.easy_setopt),
                                      library_symbol("curl_easy_perform", c.easy_perform),
                                      library_symbol("curl_easy_getinfo", c.easy_getinfo),
                                      library_symbol("curl_easy_cleanup", c.easy_cleanup),
                                      library_symbol("curl_easy_strerror", c.easy_strerror),
                                      library_symbol("curl_slist_append", c.slist_append),
                                      library_symbol("curl_slist_free_all", c.slist_free_all),
                                      library_symbol("curl_url", c.url),
                                      library_symbol("curl_url_set", c.url_set),
                                      library_symbol("curl_url_get", c.url_get),
                                      library_symbol("curl_url_cleanup", c.url_cleanup),
                                      library_symbol("curl_free", c.free)})
                .empty();
        return c;
    }();
    return functions;
}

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

// A body sent as libcurl asks for it: the head, the bytes of an open file
// read from the disk straight into libcurl's buffer, then the tail.
struct StreamedBody {
    const std::string* head = nullptr;
    int fd = -1;
    std::uint64_t file_left = 0;  // bytes of the file still to send
    const std::string* tail = nullptr;
    size_t head_sent = 0;
    size_t tail_sent = 0;
    UploadProgress* progress = nullptr;  // stops the body when cancelled
};

size_t copy_piece(const std::string& piece, size_t& sent, char* buffer, size_t room) {
    const size_t n = std::min(room, piece.size() - sent);
    std::memcpy(buffer, piece.data() + sent, n);
    sent += n;
    return n;
}

// libcurl's read function. The request announced the file's length when it
// was opened: a file that ends before that, or a read that fails, aborts the
// transfer rather than send a short body.
size_t give_body_piece(char* buffer, size_t size, size_t count, void* source) {
    auto* body = static_cast<StreamedBody*>(source);
    const size_t room = size * count;
    if (body->progress && body->progress->cancelled)
        return CURL_READFUNC_ABORT;
    if (body->head_sent < body->head->size())
        return copy_piece(*body->head, body->head_sent, buffer, room);
    if (body->file_left > 0) {
        const auto want = static_cast<size_t>(std::min<std::uint64_t>(room, body->file_left));
        ssize_t got = 0;
        do {
            got = read(body->fd, buffer, want);
        } while (got < 0 && errno == EINTR);
        if (got <= 0)
            return CURL_READFUNC_ABORT;
        body->file_left -= static_cast<std::uint64_t>(got);
        return static_cast<size_t>(got);
    }
    return copy_piece(*body->tail, body->tail_sent, buffer, room);
}

// The sockets of a request that a Cancel may have to wake. libcurl waits
// for the reply in poll(), where its progress function runs only about once
// a second; shutting the sockets down ends that wait at once. Without
// lingering, their close is a reset: what the send buffer still holds is
// dropped, not sent on to a service that would throw it away. They are
// closed here too, under the same lock, so a stop never reaches a number
// the system has handed out again.
struct WatchedSockets {
    UploadProgress* progress = nullptr;
    std::mutex lock;
    std::vector<curl_socket_t> open;

    void shut_down_all() {
        std::lock_guard<std::mutex> held(lock);
        const linger drop{1, 0};
        for (curl_socket_t socket : open) {
            setsockopt(socket, SOL_SOCKET, SO_LINGER, &drop, sizeof drop);
            shutdown(socket, SHUT_RDWR);
        }
    }

    // The bytes the system still holds for the sockets: not yet sent, or
    // sent and not yet acknowledged by the service's side.
    std::uint64_t unsent() {
        std::lock_guard<std::mutex> held(lock);
        std::uint64_t total = 0;
        for (curl_socket_t socket : open) {
            int queued = 0;
            if (ioctl(socket, SIOCOUTQ, &queued) == 0 && queued > 0)
                total += static_cast<std::uint64_t>(queued);
        }
        return total;
    }
};

int watch_socket(void* target, curl_socket_t socket, curlsocktype) {
    auto* watched = static_cast<WatchedSockets*>(target);
    std::lock_guard<std::mutex> held(watched->lock);
    watched->open.push_back(socket);
    // A cancel before the connection: it is not made.
    return watched->progress->cancelled ? CURL_SOCKOPT_ERROR : CURL_SOCKOPT_OK;
}

int close_watched_socket(void* target, curl_socket_t socket) {
    auto* watched = static_cast<WatchedSockets*>(target);
    std::lock_guard<std::mutex> held(watched->lock);
    std::erase(watched->open, socket);
    return close(socket);
}

// libcurl's transfer-info function: the body bytes sent so far, the turn to
// waiting once all are out, and a non-zero return that ends the transfer
// once the user has cancelled.
int follow_transfer(void* target, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
    auto* progress = static_cast<UploadProgress*>(target);
    const auto bytes = static_cast<std::uint64_t>(sent);
    progress->sent = bytes;
    if (bytes >= progress->total)
        progress->waiting = true;
    return progress->cancelled ? 1 : 0;
}

bool set_up_progress(CURL* curl, UploadProgress* progress, WatchedSockets& watched) {
    if (!progress)
        return true;
    bool ok = libcurl().easy_setopt(curl, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    ok = ok && libcurl().easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, follow_transfer) == CURLE_OK;
    ok = ok && libcurl().easy_setopt(curl, CURLOPT_XFERINFODATA, progress) == CURLE_OK;
    ok = ok && libcurl().easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, watch_socket) == CURLE_OK;
    ok = ok && libcurl().easy_setopt(curl, CURLOPT_SOCKOPTDATA, &watched) == CURLE_OK;
    ok = ok &&
         libcurl().easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, close_watched_socket) == CURLE_OK;
    ok = ok && libcurl().easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, &watched) == CURLE_OK;
    return ok;
}

std::string curl_failed_text(CURLcode code) {
    return request_failed_text("libcurl error " + format_unsigned(static_cast<unsigned>(code)) +
                               ": " + libcurl().easy_strerror(code));
}

// The URL must parse and its host and path must fit the limits the Windows
// program's URL parser has (255 and 1023 UTF-16 units).
bool valid_stage_url(const std::string& url) {
    CURLU* parsed = libcurl().url();
    if (!parsed)
        return false;
    bool valid = false;
    if (libcurl().url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* host = nullptr;
        char* path = nullptr;
        char* query = nullptr;
        if (libcurl().url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            libcurl().url_get(parsed, CURLUPART_PATH, &path, 0) == CURLUE_OK) {
            std::string full_path = path;
            if (libcurl().url_get(parsed, CURLUPART_QUERY, &query, 0) == CURLUE_OK) {
                full_path += "?" + std::string(query);
            }
            valid =
                utf16_length(host) <= url_host_limit && utf16_length(full_path) <= url_path_limit;
        }
        libcurl().free(host);
        libcurl().free(path);
        libcurl().free(query);
    }
    libcurl().url_cleanup(parsed);
    return valid;
}

// libcurl reads every certificate of its bundle file before it connects
// (some 30 ms with OpenSSL 3). Where it was built with a folder of the same
// store as well (one file per certificate under hashed names, as Debian's
// is), the bundle is left out and certificates are looked up in the folder
// as they are needed. Verification stays on either way.
bool use_ca_folder_alone(CURL* curl) {
#if LIBCURL_VERSION_NUM >= 0x075400  // CURLINFO_CAPATH came with 7.84.0
    char* folder = nullptr;
    struct stat info {};
    if (libcurl().easy_getinfo(curl, CURLINFO_CAPATH, &folder) == CURLE_OK && folder != nullptr &&
        stat(folder, &info) == 0 && S_ISDIR(info.st_mode)) {
        return libcurl().easy_setopt(curl, CURLOPT_CAINFO, nullptr) == CURLE_OK;
    }
#else
    (void)curl;
#endif
    return true;
}

// Sets every option of the request; false when libcurl refuses one, so no
// request goes out with a setting missing (verification above all). The body
// is `body` when it is given, else `streamed`; `length` bytes either way.
bool set_up(CURL* curl, const std::string& url, curl_slist* headers, const std::string* body,
            StreamedBody* streamed, std::uint64_t length, ReplySink& sink) {
    bool ok = libcurl().easy_setopt(curl, CURLOPT_URL, url.c_str()) == CURLE_OK;
    ok = ok && libcurl().easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK;
    ok = ok && libcurl().easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    ok = ok && libcurl().easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    ok = ok && use_ca_folder_alone(curl);
    ok = ok && libcurl().easy_setopt(curl, CURLOPT_USERAGENT, http_user_agent) == CURLE_OK;
    ok = ok && libcurl().easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1) == CURLE_OK;
    ok = ok && libcurl().easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    // Name resolution and connecting bounded together; a transfer that
    // moves nothing for the receive time-out is given up.
    ok = ok && libcurl().easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                                     http_resolve_timeout_ms + http_connect_timeout_ms) == CURLE_OK;
    ok = ok && libcurl().easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK;
    ok = ok && libcurl().easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                                     http_receive_timeout_ms / 1000) == CURLE_OK;
    ok = ok && libcurl().easy_setopt(curl, CURLOPT_HTTPHEADER, headers) == CURLE_OK;
    ok = ok && libcurl().easy_setopt(curl, CURLOPT_POST, 1L) == CURLE_OK;
    if (body) {
        ok = ok && libcurl().easy_setopt(curl, CURLOPT_POSTFIELDS, body->data()) == CURLE_OK;
    } else {
        ok = ok && libcurl().easy_setopt(curl, CURLOPT_READFUNCTION, give_body_piece) == CURLE_OK;
        ok = ok && libcurl().easy_setopt(curl, CURLOPT_READDATA, streamed) == CURLE_OK;
    }
    ok = ok && libcurl().easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                                     static_cast<curl_off_t>(length)) == CURLE_OK;
    ok = ok && libcurl().easy_setopt(curl, CURLOPT_WRITEFUNCTION, take_reply_chunk) == CURLE_OK;
    ok = ok && libcurl().easy_setopt(curl, CURLOPT_WRITEDATA, &sink) == CURLE_OK;
    return ok;
}

// One POST of `body` when it is given, else of `streamed`, followed by
// `progress` when that is given.
HttpPostResult post(const std::string& url, const std::string& content_type,
                    const std::string* body, StreamedBody* streamed, std::uint64_t length,
                    UploadProgress* progress) {
    HttpPostResult result;
    if (!libcurl().loaded) {
        result.error = "libcurl could not be loaded (libcurl.so.4)";
        return result;
    }
    if (!valid_stage_url(url)) {
        result.error = invalid_url_text;
        return result;
    }
    CURL* curl = libcurl().easy_init();
    if (!curl) {
        result.error = "curl_easy_init failed";
        return result;
    }
    const std::string type_header = "Content-Type: " + content_type;
    curl_slist* headers = libcurl().slist_append(nullptr, type_header.c_str());
    // The body goes out at once, as on Windows: no "Expect: 100-continue".
    curl_slist* with_expect = headers ? libcurl().slist_append(headers, "Expect:") : nullptr;
    if (with_expect)
        headers = with_expect;

    ReplySink sink{&result.reply, false};
    WatchedSockets watched;
    watched.progress = progress;
    if (!with_expect || !set_up(curl, url, headers, body, streamed, length, sink) ||
        !set_up_progress(curl, progress, watched)) {
        result.error = "libcurl could not set up the request";
    } else {
        if (progress) {
            set_upload_stop(*progress, [&watched] { watched.shut_down_all(); });
            set_upload_unsent(*progress, [&watched] { return watched.unsent(); });
        }
        const CURLcode code = libcurl().easy_perform(curl);
        if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && sink.capped)) {
            long status = 0;
            libcurl().easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
            result.status = static_cast<std::uint32_t>(status);
            result.ok = true;
        } else if (progress && progress->cancelled) {
            // Whichever way the transfer broke off (the callbacks' abort, a
            // socket shut down under it), the user ended it.
            result.error = upload_cancelled_text;
        } else {
            result.error = curl_failed_text(code);
        }
    }
    libcurl().slist_free_all(headers);
    if (progress) {
        set_upload_unsent(*progress, {});
        set_upload_stop(*progress, {});
    }
    libcurl().easy_cleanup(curl);
    return result;
}

}  // namespace

HttpPostResult http_post(const std::string& url, const std::string& content_type,
                         const std::string& body) {
    return post(url, content_type, &body, nullptr, body.size(), nullptr);
}

HttpPostResult http_post_file(const std::string& url, const std::string& content_type,
                              const std::string& head, const std::u16string& file_path,
                              const std::string& tail, UploadProgress* progress) {
    HttpPostResult result;
    // Opened without waiting for a writer, should the name be a pipe: only a
    // regular file with bytes in it is sent. A link in the archive's place is
    // not followed, so nothing but the archive itself can leave.
    StreamedBody streamed{
        &head, open(path_text(file_path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW),
        0, &tail};
    streamed.progress = progress;
    struct stat info {};
    if (streamed.fd < 0 || fstat(streamed.fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size <= 0) {
        result.body_file = BodyFile::unreadable;
    } else {
        streamed.file_left = static_cast<std::uint64_t>(info.st_size);
        const std::uint64_t length = head.size() + streamed.file_left + tail.size();
        if (length > http_body_limit) {
            result.body_file = BodyFile::too_large;
        } else {
            if (progress)
                progress->total = length;
            result = post(url, content_type, nullptr, &streamed, length, progress);
        }
    }
    if (streamed.fd >= 0)
        close(streamed.fd);
    return result;
}
