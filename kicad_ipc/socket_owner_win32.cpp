#include "kicad_ipc/socket_owner.hpp"

bool kicad_socket_is_users(const std::string&, std::string&) {
    // KiCad on Windows listens on a named pipe, not on a file with an owner.
    return true;
}
