// The stand-in's protobuf side: what a request holds, and the reply bytes a
// script entry stands for.
#pragma once
#include <string>

#include "standin_script.pb.h"

std::string to_hex(const std::string& bytes);

// Decodes one request with the protobuf library; `index` and `answer` are
// left for the caller.
kicad_standin::RequestRecord describe_request(const std::string& bytes);

// The bytes of an ENVELOPE or OVERSIZE reply. The payload is a
// GetOpenDocumentsResponse when the request asked for open documents or the
// script lists documents, else google.protobuf.Empty.
std::string build_reply(const kicad_standin::Reply& reply,
                        const kicad_standin::RequestRecord& request);
