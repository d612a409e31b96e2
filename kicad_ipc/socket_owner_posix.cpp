#include <sys/stat.h>
#include <unistd.h>

#include "kicad_ipc/ipc_texts.hpp"
#include "kicad_ipc/socket_owner.hpp"

bool kicad_socket_is_users(const std::string& url, std::string& error) {
    const std::string scheme = "ipc://";
    if (url.compare(0, scheme.size(), scheme) != 0)
        return true;
    const std::string path = url.substr(scheme.size());
    // lstat, so that a link is seen as the link: its target may be anyone's.
    struct stat info {};
    // Nothing to look at (missing, or a folder we may not search) is nothing
    // the dial could reach either: it fails with its own text.
    if (lstat(path.c_str(), &info) != 0)
        return true;
    if (!S_ISSOCK(info.st_mode)) {
        error = std::string(text_socket_not_a_socket) + "\n  " + path;
        return false;
    }
    if (info.st_uid != geteuid()) {
        error = std::string(text_socket_not_users) + "\n  " + path;
        return false;
    }
    return true;
}
