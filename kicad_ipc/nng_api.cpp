/*
 * Fills one process-wide table of nng functions from a library found at run time. load_nng_api
 * resolves the names into a local table and publishes it only when the required calls are there;
 * nng_api and nng_error_text read the published one.
 */
#include "kicad_ipc/nng_api.hpp"

#include "common/dynamic_library.hpp"
#include "kicad_ipc/nng_library.hpp"

namespace {

NngApi loaded_api;
bool api_ready = false;

}  // namespace

NngLoad load_nng_api() {
    if (api_ready) {
        return NngLoad::loaded;
    }
    // A failure leaves api_ready false, so the next call searches again.
    void* library = load_first_library(nng_library_candidates());
    if (library == nullptr) {
        return NngLoad::not_found;
    }

    NngApi api;
    // close, socket_set_ms, free, strerror and the pipe calls may be
    // missing: the calls that use them do without.
    resolve_symbols(
        library,
        {library_symbol("nng_req0_open", api.req0_open), library_symbol("nng_dial", api.dial),
         library_symbol("nng_close", api.close),
         library_symbol("nng_socket_set_ms", api.socket_set_ms),
         library_symbol("nng_send", api.send), library_symbol("nng_recv", api.recv),
         library_symbol("nng_free", api.free), library_symbol("nng_strerror", api.strerror),
         library_symbol("nng_pipe_notify", api.pipe_notify),
         library_symbol("nng_pipe_get_uint64", api.pipe_get_uint64),
         library_symbol("nng_pipe_close", api.pipe_close)});
    if (api.req0_open == nullptr || api.dial == nullptr || api.send == nullptr ||
        api.recv == nullptr) {
        return NngLoad::missing_entry_points;
    }
    loaded_api = api;
    api_ready = true;
    return NngLoad::loaded;
}

// Refers to the shared table itself, so a reference taken before the load sees the pointers once
// it succeeds.
const NngApi& nng_api() {
    return loaded_api;
}

std::string nng_error_text(int code, const char* fallback) {
    if (loaded_api.strerror != nullptr) {
        const char* text = loaded_api.strerror(code);
        if (text != nullptr) {
            return text;
        }
    }
    // Reached without nng_strerror or when it gives null: a fallback of "error" then comes back as
    // "error", without the code.
    return fallback;
}
