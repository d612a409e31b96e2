#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "common/run_log.hpp"
#include "kicad_ipc/ipc_texts.hpp"
#include "kicad_ipc/socket_owner.hpp"

namespace {

constexpr const char* ipc_scheme = "ipc://";

bool starts_with(const std::string& text, const char* head) {
    return text.rfind(head, 0) == 0;
}

bool refuse(std::string& error, const char* text, const std::string& what) {
    error = std::string(text) + "\n  " + what;
    return false;
}

// What the connections made so far showed of their peers.
enum PeerState : int { no_peer, users_peer, foreign_peer, unknown_peer };
std::atomic<int> peer_state{no_peer};

// Runs on nng's thread as a connection is about to join the socket.
void check_peer(NngPipe pipe, int, void*) {
    const NngApi& api = nng_api();
    std::uint64_t uid = 0;
    if (api.pipe_get_uint64(pipe, "ipc:peer-uid", &uid) != 0) {
        int expected = no_peer;
        peer_state.compare_exchange_strong(expected, unknown_peer);
        return;
    }
    if (uid != static_cast<std::uint64_t>(geteuid())) {
        // Closed before it joins: nothing is ever sent to it.
        api.pipe_close(pipe);
        peer_state = foreign_peer;
        return;
    }
    int expected = no_peer;
    peer_state.compare_exchange_strong(expected, users_peer);
}

}  // namespace

bool kicad_socket_is_users(const std::string& url, std::string& error) {
    // nng dials these too; KiCad names none of them, and a name in the
    // abstract namespace has no owner to check at all.
    if (starts_with(url, "unix://") || starts_with(url, "abstract://"))
        return refuse(error, text_socket_scheme_refused, url);
    if (!starts_with(url, ipc_scheme))
        return true;
    const std::string path = url.substr(std::char_traits<char>::length(ipc_scheme));
    // lstat, so that a link is seen as the link: its target may be anyone's.
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0)
        return refuse(error, text_socket_missing, path);
    if (!S_ISSOCK(info.st_mode))
        return refuse(error, text_socket_not_a_socket, path);
    if (info.st_uid != geteuid())
        return refuse(error, text_socket_not_users, path);
    // Whoever may change the folder can swap another socket in after this
    // check: the folder must be this user's (or the system's) and closed to
    // writes by others.
    const std::size_t cut = path.rfind('/');
    const std::string folder =
        cut == std::string::npos ? "." : (cut == 0 ? "/" : path.substr(0, cut));
    struct stat folder_info {};
    if (stat(folder.c_str(), &folder_info) != 0 ||
        (folder_info.st_uid != geteuid() && folder_info.st_uid != 0) ||
        (folder_info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return refuse(error, text_socket_folder_open, folder);
    }
    return true;
}

void watch_kicad_peers(NngSocket socket, const std::string& url) {
    peer_state = no_peer;
    const NngApi& api = nng_api();
    if (!starts_with(url, ipc_scheme))
        return;
    if (api.pipe_notify == nullptr || api.pipe_get_uint64 == nullptr || api.pipe_close == nullptr ||
        api.pipe_notify(socket, nng_pipe_ev_add_pre, check_peer, nullptr) != 0) {
        peer_state = unknown_peer;
    }
}

bool kicad_peer_is_users(const std::string& url, bool dialled, std::string& error) {
    if (!starts_with(url, ipc_scheme))
        return true;
    // The dial may return before nng has run the check of the connection it
    // made; nothing is sent until it has (a few milliseconds at most).
    for (int waited = 0; dialled && peer_state == no_peer && waited < 2000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int state = peer_state;
    if (state == foreign_peer)
        return refuse(error, text_socket_peer_not_users,
                      url.substr(std::char_traits<char>::length(ipc_scheme)));
    if (state == unknown_peer) {
        log_diagnostic(
            "nng could not tell which user serves the KiCad socket; only its file was checked");
    }
    return true;
}
