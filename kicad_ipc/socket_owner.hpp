// Whether the socket KiCad's address names is this user's own: a socket
// file that someone else made, or a link to one, could be a peer posing as
// KiCad that learns the token and names the files to read.
#pragma once
#include <string>

#include "kicad_ipc/nng_api.hpp"

// Before the dial. On Linux: false, with the text to show (naming the path
// or address) in `error`, for a "unix://" or "abstract://" address, and for
// an "ipc://" path where nothing is, or that is a link or no socket, or a
// socket of another user, or whose folder another user owns or may write
// to. Other addresses (tcp://) pass. Windows addresses name pipes, which
// have no owner here to compare: always true there.
bool kicad_socket_is_users(const std::string& url, std::string& error);

// Before the dial of an "ipc://" address (Linux): every connection of
// `socket` is checked as it is made, and one whose peer runs as another user
// is closed before anything is sent on it. Nothing elsewhere.
void watch_kicad_peers(NngSocket socket, const std::string& url);

// After the dial (`dialled`: it succeeded, so a connection is there, whose
// check may still be running on nng's thread and is waited for): false,
// with the text to show in `error`, when a peer of another user connected.
// When nng could not tell the peer's user, a diagnostic says so and the
// checks of kicad_socket_is_users stand alone.
bool kicad_peer_is_users(const std::string& url, bool dialled, std::string& error);
