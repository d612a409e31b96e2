// Whether the socket KiCad's address names is this user's own: a socket
// file that someone else made, or a link to one, could be a peer posing as
// KiCad that learns the token and names the files to read.
#pragma once
#include <string>

// True when `url` is no "ipc://" address of a file, when nothing is at that
// path (the dial then fails as usual), or when it is a socket, not a link,
// owned by this process's effective user. False, with the text to show
// (naming the path) in `error`, otherwise. Windows addresses name pipes,
// which have no owner here to compare: always true there.
bool kicad_socket_is_users(const std::string& url, std::string& error);
