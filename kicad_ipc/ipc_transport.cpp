/*
 * Opens a request connection to KiCad in a fixed order: socket file check, library load,
 * time-outs, peer watch, dial, peer verdict. A failing step returns with `ok` still false and
 * `error` filled; once the socket is open, the failure paths close it first. On success the socket
 * stays open for the caller to end with close_connection.
 */
#include "kicad_ipc/ipc_transport.hpp"

#include "kicad_ipc/ipc_texts.hpp"
#include "kicad_ipc/socket_owner.hpp"

IpcConnection connect_to_kicad(const std::string& url) {
    IpcConnection connection;
    if (!kicad_socket_is_users(url, connection.error))
        return connection;
    NngLoad load = load_nng_api();
    if (load == NngLoad::not_found) {
        connection.error = text_library_missing;
        return connection;
    }
    if (load == NngLoad::missing_entry_points) {
        connection.error = text_entry_points_missing;
        return connection;
    }
    const NngApi& api = nng_api();

    NngSocket socket = 0;
    if (api.req0_open(&socket) != 0) {
        connection.error = text_open_failed;
        return connection;
    }
    if (api.socket_set_ms != nullptr) {
        api.socket_set_ms(socket, "recv-timeout", ipc_timeout_ms);
        api.socket_set_ms(socket, "send-timeout", ipc_timeout_ms);
    }
    // Must come before the dial: it resets the peer state and registers the callback, so a
    // connection made earlier would go unchecked.
    watch_kicad_peers(socket, url);
    // Flags 0: the dial returns once the connection stands or has failed.
    int code = api.dial(socket, url.c_str(), nullptr, 0);
    // A peer of another user is refused whatever the dial made of it.
    if (!kicad_peer_is_users(url, code == 0, connection.error)) {
        close_connection(socket);
        return connection;
    }
    if (code != 0) {
        close_connection(socket);
        connection.error = std::string(text_dial_failed) + nng_error_text(code, "error");
        return connection;
    }
    connection.ok = true;
    connection.socket = socket;
    return connection;
}

void close_connection(NngSocket socket) {
    const NngApi& api = nng_api();
    if (api.close != nullptr) {
        api.close(socket);
    }
}
