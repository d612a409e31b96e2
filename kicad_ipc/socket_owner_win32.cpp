#include "kicad_ipc/socket_owner.hpp"

// KiCad on Windows listens on a named pipe, not on a file with an owner.

bool kicad_socket_is_users(const std::string&, std::string&) {
    return true;
}

void watch_kicad_peers(NngSocket, const std::string&) {}

bool kicad_peer_is_users(const std::string&, bool, std::string&) {
    return true;
}
