// multipart_probe: reads lines of five hex fields (boundary, e-mail, lang,
// file name, archive; "-" for an empty one) and prints for each the body
// that build_multipart_body makes, as one line of hex.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "upload/multipart_body.hpp"

namespace {

std::string from_hex(const std::string& hex) {
    std::string out;
    if (hex == "-")
        return out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::string to_hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

}  // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream fields(line);
        std::string boundary, email, lang, file_name, archive;
        if (!(fields >> boundary >> email >> lang >> file_name >> archive)) {
            std::fputs("usage: lines of five hex fields\n", stderr);
            return 2;
        }
        const std::string body =
            build_multipart_body(from_hex(boundary), from_hex(email), from_hex(lang),
                                 from_hex(file_name), from_hex(archive));
        std::cout << to_hex(body) << '\n';
    }
    return 0;
}
