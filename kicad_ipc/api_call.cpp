/*
 * Takes one command through encode, send, receive and decode, leaving at the first step that fails
 * with the reason in `error` and `reply` untouched. The send has to come first, because a request
 * socket only receives the answer to a request it has sent.
 */
#include "kicad_ipc/api_call.hpp"

#include "kicad_ipc/ipc_texts.hpp"

bool kicad_api_call(NngSocket socket, const std::string& token, const std::string& message_name,
                    const std::string& body, ApiReply& reply, std::string& error) {
    const NngApi& api = nng_api();
    std::string request = encode_api_request(token, message_name, body);

    int code = api.send(socket, request.data(), request.size(), 0);
    if (code != 0) {
        error = nng_error_text(code, text_send_failed);
        return false;
    }

    void* buffer = nullptr;
    std::size_t size = 0;
    // With nng_flag_alloc the library allocates the buffer and sets its address and size. Both are
    // needed again to give it back, so `size` must keep its value until then.
    code = api.recv(socket, &buffer, &size, nng_flag_alloc);
    if (code != 0) {
        error = nng_error_text(code, text_recv_failed);
        return false;
    }
    if (!reply_is_plausible(buffer, size)) {
        if (buffer != nullptr && api.free != nullptr) {
            api.free(buffer, size);
        }
        error = text_implausible_reply;
        return false;
    }

    // One copy of our own; the library's buffer goes back at once.
    std::string received(static_cast<const char*>(buffer), size);
    if (api.free != nullptr) {
        api.free(buffer, size);
    }

    reply = decode_api_reply(received);
    return true;
}
