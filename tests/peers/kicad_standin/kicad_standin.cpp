// A KiCad IPC server for tests: a REP socket that decodes each request with
// protobuf, records it as one JSON line and answers from a script.
//
//   kicad_standin --listen URL --script FILE.json --record FILE.jsonl [--idle-seconds N]
//
// URL is tcp://127.0.0.1:PORT (PORT 0 picks a free one) or ipc://PATH. Once
// listening it prints "listening URL" with the real port. It exits 0 after
// N seconds (default 120) without a request.
#include <arpa/inet.h>
#include <google/protobuf/util/json_util.h>
#include <nng/nng.h>
#include <nng/protocol/reqrep0/rep.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "standin_codec.hpp"

namespace {

struct Options {
    std::string listen;
    std::string script;
    std::string record;
    int idle_seconds = 120;
};

// Takes the arguments as name and value pairs, two per step. An unknown name fails at once; the
// three strings must end up non-empty, while idle_seconds keeps its 120 when not given.
bool parse_options(int argc, char** argv, Options& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        std::string value = argv[i + 1];
        if (name == "--listen") {
            options.listen = value;
        } else if (name == "--script") {
            options.script = value;
        } else if (name == "--record") {
            options.record = value;
        } else if (name == "--idle-seconds") {
            options.idle_seconds = std::stoi(value);
        } else {
            return false;
        }
    }
    return !options.listen.empty() && !options.script.empty() && !options.record.empty();
}

// Reads the whole file before parsing, since the JSON converter takes one string. False covers
// both a file that cannot be opened and JSON that does not fit the Script message.
bool load_script(const std::string& path, kicad_standin::Script& script) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    return google::protobuf::util::JsonStringToMessage(text.str(), &script).ok();
}

// The URL with the port the system chose when the given one ends in ":0".
std::string bound_url(const std::string& url, nng_listener listener) {
    const std::string any_port = ":0";
    if (url.rfind("tcp://", 0) != 0 || url.size() < any_port.size() ||
        url.compare(url.size() - any_port.size(), any_port.size(), any_port) != 0) {
        return url;
    }
    nng_sockaddr address;
    if (nng_listener_get_addr(listener, NNG_OPT_LOCADDR, &address) != 0) {
        return url;
    }
    // The socket address holds the port in network byte order.
    unsigned port = ntohs(address.s_in.sa_port);
    return url.substr(0, url.size() - 1) + std::to_string(port);
}

// Opens the file for each record and closes it on return, so a line has left the stream's buffer
// before the caller goes on to answer.
void append_record(const std::string& path, const kicad_standin::RequestRecord& record) {
    google::protobuf::util::JsonPrintOptions options;
    // Without this the JSON printer drops plain fields holding their default, such as index 0 or a
    // false flag, and a test could not read them.
    options.always_print_primitive_fields = true;
    // Keeps names such as type_url as the schema spells them; the default would print typeUrl.
    options.preserve_proto_field_names = true;
    std::string line;
    (void)google::protobuf::util::MessageToJsonString(record, &line, options);
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << line << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse_options(argc, argv, options)) {
        std::cerr << "usage: kicad_standin --listen URL --script FILE --record FILE "
                     "[--idle-seconds N]\n";
        return 2;
    }
    kicad_standin::Script script;
    if (!load_script(options.script, script)) {
        std::cerr << "kicad_standin: cannot read script " << options.script << "\n";
        return 2;
    }

    nng_socket rep;
    if (nng_rep0_open(&rep) != 0) {
        std::cerr << "kicad_standin: nng_rep0_open failed\n";
        return 2;
    }
    // The limit is in milliseconds and applies to each receive, so the idle time starts afresh
    // after every request.
    nng_socket_set_ms(rep, NNG_OPT_RECVTIMEO, options.idle_seconds * 1000);
    nng_listener listener;
    int code = nng_listen(rep, options.listen.c_str(), &listener, 0);
    if (code != 0) {
        std::cerr << "kicad_standin: cannot listen on " << options.listen << ": "
                  << nng_strerror(code) << "\n";
        return 2;
    }
    // Printed after nng_listen has succeeded, since the real port is unknown before. std::endl
    // flushes, so a process reading a pipe sees the line at once.
    std::cout << "listening " << bound_url(options.listen, listener) << std::endl;

    std::vector<std::string> listed_hex;  // the documents of the last list sent
    // The index counts requests received and also picks the reply: the first request gets
    // replies(0), whatever it asks for.
    for (int index = 0;; ++index) {
        char* buffer = nullptr;
        size_t size = 0;
        // With NNG_FLAG_ALLOC the library allocates the buffer and this side owns it; the bytes
        // are copied to `request` so that it can be freed right away with the same size.
        code = nng_recv(rep, &buffer, &size, NNG_FLAG_ALLOC);
        // Running out of time is the normal end, with exit code 0; other receive errors exit with
        // 3.
        if (code == NNG_ETIMEDOUT) {
            break;
        }
        if (code != 0) {
            std::cerr << "kicad_standin: recv failed: " << nng_strerror(code) << "\n";
            return 3;
        }
        std::string request(buffer, size);
        nng_free(buffer, size);

        kicad_standin::RequestRecord record = describe_request(request);
        record.set_index(static_cast<std::uint32_t>(index));
        // -1 stands for no match, because 0 is the first document of the list. Requests other than
        // SaveDocument keep it.
        record.set_saved_listed_index(-1);
        // Compares the document's bytes as hex, so a match means the client sent back exactly what
        // it was given, not merely an equal file name.
        if (record.type_url() == "type.googleapis.com/kiapi.common.commands.SaveDocument") {
            for (std::size_t i = 0; i < listed_hex.size(); ++i) {
                if (listed_hex[i] == record.document_hex()) {
                    record.set_saved_listed_index(static_cast<std::int32_t>(i));
                    break;
                }
            }
        }
        // Requests beyond the script are still recorded but get no answer, and the loop runs on
        // until the idle time is over.
        if (index >= script.replies_size()) {
            record.set_answer("none: script ended");
            append_record(options.record, record);
            continue;
        }
        const kicad_standin::Reply& reply = script.replies(index);
        std::string answer;
        switch (reply.kind()) {
            case kicad_standin::Reply::SILENCE:
                record.set_answer("silence");
                break;
            // `answer` stays empty and is still sent as a message of zero bytes, whereas SILENCE
            // sends nothing.
            case kicad_standin::Reply::EMPTY:
                record.set_answer("empty");
                break;
            case kicad_standin::Reply::RAW:
                // Raw bytes bypass build_reply, so a script can send something that is no envelope
                // at all.
                answer = reply.raw();
                record.set_answer("raw " + std::to_string(answer.size()));
                break;
            // OVERSIZE comes through here as well; build_reply does its padding.
            default:
                answer = build_reply(reply, record);
                record.set_answer("envelope " + std::to_string(answer.size()));
                // A reply without documents leaves the earlier list in place, so a save that
                // follows other replies is still matched against the last list.
                if (reply.documents_size() > 0) {
                    listed_hex.clear();
                    for (const auto& document : reply.documents()) {
                        listed_hex.push_back(to_hex(document.SerializeAsString()));
                    }
                }
                break;
        }
        // Recorded before answering, so the record is complete once lumo has
        // its reply.
        append_record(options.record, record);
        if (reply.kind() == kicad_standin::Reply::SILENCE) {
            continue;
        }
        // A failed send is reported but does not end the loop; the next request moves on to the
        // next scripted reply.
        code = nng_send(rep, answer.data(), answer.size(), 0);
        if (code != 0) {
            std::cerr << "kicad_standin: send failed: " << nng_strerror(code) << "\n";
        }
    }
    nng_close(rep);
    return 0;
}
