// A stand-in libnng.so.1 that exports only the four entry points lumo cannot
// do without, each passed on to the real library. Shows that the optional
// ones (close, socket options, free, error texts) may be missing.
#include <dlfcn.h>

#include <cstddef>
#include <cstdint>

namespace {

template <typename Function>
Function real_entry(const char* name) {
    static void* library = dlopen(REAL_NNG_PATH, RTLD_NOW | RTLD_LOCAL);
    return library != nullptr ? reinterpret_cast<Function>(dlsym(library, name)) : nullptr;
}

}  // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT int nng_req0_open(std::uint32_t* socket) {
    auto f = real_entry<int (*)(std::uint32_t*)>("nng_req0_open");
    return f != nullptr ? f(socket) : 1;
}

EXPORT int nng_dial(std::uint32_t socket, const char* url, void* dialer, int flags) {
    auto f = real_entry<int (*)(std::uint32_t, const char*, void*, int)>("nng_dial");
    return f != nullptr ? f(socket, url, dialer, flags) : 1;
}

EXPORT int nng_send(std::uint32_t socket, void* data, std::size_t size, int flags) {
    auto f = real_entry<int (*)(std::uint32_t, void*, std::size_t, int)>("nng_send");
    return f != nullptr ? f(socket, data, size, flags) : 1;
}

EXPORT int nng_recv(std::uint32_t socket, void* data, std::size_t* size, int flags) {
    auto f = real_entry<int (*)(std::uint32_t, void*, std::size_t*, int)>("nng_recv");
    return f != nullptr ? f(socket, data, size, flags) : 1;
}
