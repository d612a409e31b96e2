// The request socket to KiCad's IPC server.
#pragma once
#include <string>

#include "kicad_ipc/nng_api.hpp"

// Send and receive each give up after this long.
inline constexpr int ipc_timeout_ms = 5000;

struct IpcConnection {
    bool ok = false;
    NngSocket socket = 0;
    std::string error;  // the one line to show when !ok
};

// Checks that a socket file `url` names is this user's own, loads nng,
// opens a REQ socket with the time-outs and dials `url` synchronously; a
// connection whose peer runs as another user is refused (socket_owner).
IpcConnection connect_to_kicad(const std::string& url);

// nng_close, skipped when the library lacks it.
void close_connection(NngSocket socket);
