// The nng entry points, resolved by name from the library loaded at run time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// nng's socket handle: a 32-bit id passed by value.
using NngSocket = std::uint32_t;

// nng_recv flag: the library allocates the reply buffer (released with nng_free).
inline constexpr int nng_flag_alloc = 1;

// nng's pipe handle (one connection of a socket): a struct of one 32-bit id,
// passed by value, which the calling conventions pass as the id itself.
using NngPipe = std::uint32_t;
// nng_pipe_notify event: a connection is about to join the socket.
inline constexpr int nng_pipe_ev_add_pre = 0;
using NngPipeCallback = void (*)(NngPipe pipe, int event, void* argument);

struct NngApi {
    int (*req0_open)(NngSocket* socket) = nullptr;
    int (*dial)(NngSocket socket, const char* url, void* dialer, int flags) = nullptr;
    int (*close)(NngSocket socket) = nullptr;
    int (*socket_set_ms)(NngSocket socket, const char* option, std::int32_t ms) = nullptr;
    int (*send)(NngSocket socket, void* data, std::size_t size, int flags) = nullptr;
    int (*recv)(NngSocket socket, void* buffer, std::size_t* size, int flags) = nullptr;
    void (*free)(void* buffer, std::size_t size) = nullptr;
    const char* (*strerror)(int code) = nullptr;
    // Optional, for the check of who serves a Unix socket.
    int (*pipe_notify)(NngSocket socket, int event, NngPipeCallback callback,
                       void* argument) = nullptr;
    int (*pipe_get_uint64)(NngPipe pipe, const char* option, std::uint64_t* value) = nullptr;
    int (*pipe_close)(NngPipe pipe) = nullptr;
};

enum class NngLoad { loaded, not_found, missing_entry_points };

// Loads the library and resolves the entry points into the process-wide
// table. Once loaded, later calls return `loaded` at once.
NngLoad load_nng_api();

// The process-wide table; every pointer is null before a successful load.
const NngApi& nng_api();

// nng_strerror(code) when that entry point was found, else `fallback`.
std::string nng_error_text(int code, const char* fallback);
