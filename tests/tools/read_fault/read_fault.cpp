// LD_PRELOAD=libread_fault.so LUMO_READ_FAULT=<file name> PROGRAM...
// Every read of a file with that name (the last part of its path) gives the
// file's first 100 bytes, then fails with EIO, as a failing disk would. All
// other reads pass through to the C library unchanged.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr off_t readable_bytes = 100;

bool is_target(int fd) {
    const char* target = std::getenv("LUMO_READ_FAULT");
    if (target == nullptr || *target == '\0')
        return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0)
        return false;
    path[length] = '\0';
    const char* name = std::strrchr(path, '/');
    return std::strcmp(name == nullptr ? path : name + 1, target) == 0;
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    using Read = ssize_t (*)(int, void*, size_t);
    static Read real = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
    if (is_target(fd)) {
        off_t at = lseek(fd, 0, SEEK_CUR);
        if (at >= readable_bytes) {
            errno = EIO;
            return -1;
        }
        if (count > static_cast<size_t>(readable_bytes - at))
            count = static_cast<size_t>(readable_bytes - at);
    }
    return real(fd, buffer, count);
}
