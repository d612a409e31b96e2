// One request/reply exchange with KiCad.
#pragma once
#include <string>

#include "kicad_ipc/api_codec.hpp"
#include "kicad_ipc/nng_api.hpp"

// Sends the command `message_name` with `body` over the connected socket and
// decodes the reply. True when a plausible reply arrived (whatever its
// status); `reply` then holds what it carried. False on a transport failure,
// with only `error` meaningful.
bool kicad_api_call(NngSocket socket, const std::string& token, const std::string& message_name,
                    const std::string& body, ApiReply& reply, std::string& error);
