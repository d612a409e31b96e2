#include "kicad_ipc/nng_api.hpp"

#include "common/dynamic_library.hpp"

namespace {

NngApi loaded_api;
bool api_ready = false;

template <typename Pointer>
void resolve(void* library, const char* name, Pointer& out) {
    out = reinterpret_cast<Pointer>(find_symbol(library, name));
}

}  // namespace

NngLoad load_nng_api() {
    if (api_ready) {
        return NngLoad::loaded;
    }
    void* library = load_first_library(nng_library_candidates());
    if (library == nullptr) {
        return NngLoad::not_found;
    }

    NngApi api;
    resolve(library, "nng_req0_open", api.req0_open);
    resolve(library, "nng_dial", api.dial);
    resolve(library, "nng_close", api.close);
    resolve(library, "nng_socket_set_ms", api.socket_set_ms);
    resolve(library, "nng_send", api.send);
    resolve(library, "nng_recv", api.recv);
    resolve(library, "nng_free", api.free);
    resolve(library, "nng_strerror", api.strerror);
    if (api.req0_open == nullptr || api.dial == nullptr || api.send == nullptr ||
        api.recv == nullptr) {
        return NngLoad::missing_entry_points;
    }
    loaded_api = api;
    api_ready = true;
    return NngLoad::loaded;
}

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
    return fallback;
}
