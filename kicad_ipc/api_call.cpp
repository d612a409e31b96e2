/*
 * Runs one exchange in a fixed order: encode, send, receive into a buffer the library allocates,
 * check, copy, free, decode the copy. A failure on the way returns false with `error` set and
 * leaves status, error_text and payload as the caller had them. The send and recv pointers are
 * called unchecked, so load_nng_api must have succeeded first.
 */
#include "kicad_ipc/api_call.hpp"

#include "kicad_ipc/api_codec.hpp"
#include "kicad_ipc/ipc_texts.hpp"

#include <utility>

bool kicad_api_call(NngSocket socket, const std::string& token, const std::string& message_name,
                    const std::string& body, std::int32_t& status, std::string& error_text,
                    std::string& payload, std::string& error) {
    const NngApi& api = nng_api();
    std::string request = encode_api_request(token, message_name, body);

    int code = api.send(socket, request.data(), request.size(), 0);
    if (code != 0) {
        error = nng_error_text(code, text_send_failed);
        return false;
    }

    void* buffer = nullptr;
    std::size_t size = 0;
    code = api.recv(socket, &buffer, &size, nng_flag_alloc);
    if (code != 0) {
        error = nng_error_text(code, text_recv_failed);
        return false;
    }
    // Tested before the copy, so an oversized reply is never duplicated. A refused buffer still
    // belongs to this call and is released here.
    if (!reply_is_plausible(buffer, size)) {
        if (buffer != nullptr && api.free != nullptr) {
            api.free(buffer, size);
        }
        error = text_implausible_reply;
        return false;
    }

    // One copy of our own; the library's buffer goes back at once.
    std::string reply(static_cast<const char*>(buffer), size);
    if (api.free != nullptr) {
        api.free(buffer, size);
    }

    ApiReply decoded = decode_api_reply(reply);
    status = decoded.status;
    error_text = std::move(decoded.error_text);
    payload = std::move(decoded.payload);
    return true;
}
