// KiCad's API envelope as this client writes and reads it, without a socket.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr const char* api_client_name = "lumo";
inline constexpr const char* type_url_prefix = "type.googleapis.com/";
// Replies larger than this are refused as implausible.
inline constexpr std::size_t max_reply_bytes = 16u * 1024u * 1024u;

// The request envelope: header (token, client name) and the command wrapped
// as a google.protobuf.Any of type `message_name` holding `body`. The token
// is written even when empty.
std::string encode_api_request(const std::string& token, const std::string& message_name,
                               const std::string& body);

struct ApiReply {
    std::int32_t status = -1;  // -1: the reply carried no status
    std::string kicad_error;   // KiCad's own text from the reply's status record
    std::string payload;       // the value of the reply's Any
};

// Decodes a reply envelope. Reading stops at the first unreadable field; what
// was found before it stands.
ApiReply decode_api_reply(const std::string& reply);

// Whether a received buffer may be taken as a reply at all.
bool reply_is_plausible(const void* buffer, std::size_t size);
