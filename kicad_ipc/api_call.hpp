// One request/reply exchange with KiCad.
#pragma once
#include <cstdint>
#include <string>

#include "kicad_ipc/nng_api.hpp"

// Sends the command `message_name` with `body` over the connected socket and
// decodes the reply. True when a plausible reply arrived (whatever its
// status); status, KiCad's own error text and payload then hold what it
// carried. False on a transport failure, with only `error` meaningful.
bool kicad_api_call(NngSocket socket, const std::string& token, const std::string& message_name,
                    const std::string& body, std::int32_t& status, std::string& error_text,
                    std::string& payload, std::string& error);
